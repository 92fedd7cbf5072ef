// The operand loop and its error line, against the recording stand-in.

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <string>

#include "catalog/Operands.h"
#include "tests/fake/RecordingCatalog.h"
#include "tests/support/TempFolder.h"

namespace {

// Each listed status must give its exact text. Statuses not listed, such as 1, 62 and -32768, get
// the default "Unexpected Error.", and -35 maps to that same text.
TEST(ErrorTextTest, EveryRowAndTheDefault) {
    struct Row {
        StatusCode status;
        const char* message;
    };
    const Row rows[] = {
        {2, "Directory not found."},
        {5, "An I/O error occurred."},
        {13, "Search permission is denied on a component of the path name."},
        {14, "Path points outside the process's allocated address space."},
        {20, "A component of the path prefix is not a directory."},
        {40, "Too many symbolic links in pathnamne."},  // ELOOP on Linux
        {36, "Pathname is too long."},                  // ENAMETOOLONG on Linux
        {-120, "Directory Not Found"},
        {-61, "Write Permissions Error."},
        {-47, "File is Busy."},
        {-46, "Volume is Locked."},
        {-43, "File Not Found."},
        {-36, "i/o Error (Bummers)."},
        {-35, "Unexpected Error."},
        {1, "Unexpected Error."},
        {62, "Unexpected Error."},  // another system's ELOOP
        {-32768, "Unexpected Error."},
    };
    // EXPECT_STREQ compares the characters, so the returned pointer may point at any storage.
    for (const Row& row : rows)
        EXPECT_STREQ(ErrorText(row.status), row.message) << row.status;
}

// The line has the form "ERROR: <text> (<status>)  on file: <path> \r\n", with two blanks before
// "on" and one blank before the carriage return.
TEST(PrintErrorTest, TheLineKeepsThePathAsTypedAndEndsInBlankCarriageReturnNewline) {
    testing::internal::CaptureStdout();
    PrintError(-43, "dir/my file.txt");
    // An empty path still keeps the blank after "file:" and the one before "\r\n", giving two
    // blanks in a row.
    PrintError(2, "");
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "ERROR: File Not Found. (-43)  on file: dir/my file.txt \r\n"
              "ERROR: Directory not found. (2)  on file:  \r\n");
}

// Real files, so that the loop can make operands canonical where the build
// asks for that.
class ApplyToOperandsTest : public TempFolderTest {
protected:
    // The files are made below by relative name, the same names the operands use.
    ApplyToOperandsTest() : TempFolderTest("operands", true) {}
    void SetUp() override {
        // The recording is reset before the base setup, so nothing from an earlier test shows up
        // in calls.
        ResetRecording();
        ASSERT_NO_FATAL_FAILURE(TempFolderTest::SetUp());
        // Three empty files, so that realpath can resolve every operand when the build asks for
        // canonical operands.
        for (const char* name : {"a", "b", "c"})
            fclose(fopen(name, "w"));
    }

    // The path that reaches the catalog for an operand.
    std::string Resolved(const char* operand) {
        // Without canonical operands, the catalog receives the operand exactly as typed.
        if (!build::canonicalOperands)
            return operand;
        char canonical[PATH_MAX];
        return realpath(operand, canonical);
    }

    // An all-zero request, so the loop's behaviour does not depend on any option.
    ChangeRequest request{};
};

TEST_F(ApplyToOperandsTest, AFailingOperandIsReportedAndTheOthersAreStillChanged) {
    // The failure is keyed by the resolved path, so it matches whatever string reaches the catalog
    // in either build.
    Recording().resolveFailures[Resolved("b")] = kFileNotFound;
    char a[] = "a", b[] = "b", c[] = "c";
    char* operands[] = {a, b, c};

    testing::internal::CaptureStdout();
    // A true result goes with at least one failing operand; the test below expects false when none
    // fails.
    EXPECT_TRUE(ApplyToOperands(request, 3, operands));
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "ERROR: File Not Found. (-43)  on file: b \r\n");

    std::vector<std::string> resolved;
    // Every operand is resolved in order, even after "b" fails, so the loop does not stop at the
    // first failure.
    for (const CatalogCall& call : Recording().calls)
        if (call.op == CatalogOp::resolve)
            resolved.push_back(call.path);
    EXPECT_EQ(resolved, (std::vector<std::string>{Resolved("a"), Resolved("b"), Resolved("c")}));
    const std::vector<CatalogOp> ops = RecordedOps();
    // Two writes for three operands: the operand whose resolve failed is not written.
    EXPECT_EQ(std::count(ops.begin(), ops.end(), CatalogOp::write), 2);
}

TEST_F(ApplyToOperandsTest, EveryFailureGetsALineInOperandOrder) {
    Recording().resolveFailures[Resolved("a")] = 13;
    Recording().resolveFailures[Resolved("c")] = -35;
    char a[] = "a", c[] = "c";
    // The operands are given as c then a, and the lines follow that order and not the order of the
    // names.
    char* operands[] = {c, a};

    testing::internal::CaptureStdout();
    EXPECT_TRUE(ApplyToOperands(request, 2, operands));
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "ERROR: Unexpected Error. (-35)  on file: c \r\n"
              "ERROR: Search permission is denied on a component of the path name. (13)  on file: a \r\n");
}

TEST_F(ApplyToOperandsTest, NoOperandsOrNoFailuresPrintNothing) {
    char a[] = "a";
    char* operands[] = {a};
    testing::internal::CaptureStdout();
    // A count of 0 or -1 does nothing and returns false; the check after these two calls shows the
    // catalog was never called.
    EXPECT_FALSE(ApplyToOperands(request, 0, operands));
    EXPECT_FALSE(ApplyToOperands(request, -1, operands));
    EXPECT_TRUE(Recording().calls.empty());
    // One operand with no failure returns false and prints nothing.
    EXPECT_FALSE(ApplyToOperands(request, 1, operands));
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
}

}  // namespace

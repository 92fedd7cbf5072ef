// VornikShow's walk and operand loop against the recording stand-in of the
// reader service: the order, the links never followed, the bounded handles at
// any depth, a tree that moves during the walk, and each value matched to its
// node.

#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <string>
#include <vector>

#include "catalog/Operands.h"
#include "show/ShowOperands.h"
#include "show/ShowWalk.h"
#include "tests/fake/RecordingReader.h"
#include "tests/support/TempFolder.h"

namespace {

struct Seen {
    std::vector<std::string> shown;
    std::vector<std::string> unreadable;
    std::vector<std::string> incomplete;
};

void Shown(void* context, const char* path, size_t, const NodeReading&) {
    static_cast<Seen*>(context)->shown.push_back(path);
}
void Unreadable(void* context, const char* path, StatusCode status) {
    static_cast<Seen*>(context)->unreadable.push_back(std::string(path) + " " + std::to_string(status));
}
void Incomplete(void* context, const char* path, StatusCode status) {
    static_cast<Seen*>(context)->incomplete.push_back(std::string(path) + " " + std::to_string(status));
}
bool NeverStopped(void*) {
    return false;
}

Seen Walk(const std::string& top, const std::string& shown) {
    Seen seen;
    const WalkVisitor visitor{&seen, nullptr, Shown, Unreadable, Incomplete, NeverStopped};
    NodeReading reading{};
    EXPECT_EQ(ReadNamedNode(top.c_str(), &reading), 0);
    WalkTree(top.c_str(), shown.c_str(), reading.identity, visitor);
    EXPECT_TRUE(Reader().open.empty()) << "every handle is closed";
    return seen;
}

class ShowWalkTest : public testing::Test {
protected:
    void SetUp() override { ResetReader(); }
};

TEST_F(ShowWalkTest, NamesInByteOrderEachFolderRightAfterItLinksLeftOut) {
    AddNode("top", NodeKind::folder);
    AddNode("top/b", NodeKind::file);
    AddNode("top/B", NodeKind::folder);
    AddNode("top/B/x", NodeKind::file);
    AddNode("top/-e", NodeKind::other);  // a FIFO: shown, never walked
    AddNode("top/\xe9", NodeKind::file);
    AddNode("top/link", NodeKind::symbolicLink, nullptr, 0, "top/B");
    AddNode("top/unreadable", NodeKind::file);
    Reader().readFailures["top/unreadable"] = EACCES;
    const Seen seen = Walk("top", "t/");
    EXPECT_EQ(seen.shown, (std::vector<std::string>{"t/-e", "t/B", "t/B/x", "t/b", "t/\xe9"}));
    EXPECT_EQ(seen.unreadable, (std::vector<std::string>{"t/unreadable " + std::to_string(EACCES)}));
    EXPECT_TRUE(seen.incomplete.empty());
}

// Far deeper than PATH_MAX allows a path, with no more than the top, the
// folder read and one being opened held at once.
TEST_F(ShowWalkTest, AnyDepthWithAFewHandles) {
    std::string path = "top";
    AddNode(path, NodeKind::folder);
    constexpr int kDepth = 1000;
    for (int i = 0; i < kDepth; ++i) {
        path += "/level-" + std::to_string(i);
        AddNode(path, NodeKind::folder);
        AddNode(path + "-file", NodeKind::file);
    }
    const Seen seen = Walk("top", "top");
    ASSERT_EQ(seen.shown.size(), 2u * kDepth);
    EXPECT_TRUE(seen.shown[kDepth - 1] == path) << "the folders first: each sorts before its file";
    EXPECT_TRUE(seen.shown[kDepth] == path + "-file");
    EXPECT_GT(path.size(), 2u * PATH_MAX);
    EXPECT_LE(Reader().mostOpen, 3u);
    EXPECT_TRUE(seen.incomplete.empty());
}

// A folder moved away while its entries are read: they are still its own,
// and the walk finds its way back to the rest of the tree by the names it
// took, never through the folder's new parent.
TEST_F(ShowWalkTest, AFolderMovedAwayLeadsBackToTheTree) {
    AddNode("top", NodeKind::folder);
    AddNode("top/a", NodeKind::folder);
    AddNode("top/a/x", NodeKind::file);
    AddNode("top/a/y", NodeKind::file);
    AddNode("top/b", NodeKind::file);
    AddNode("outside", NodeKind::folder);
    AddNode("outside/secret", NodeKind::file);
    Reader().afterCall = [](const std::string& call) {
        if (call == "read top/a/x")
            MoveNode("top/a", "outside/a");
    };
    const Seen seen = Walk("top", "top");
    EXPECT_EQ(seen.shown, (std::vector<std::string>{"top/a", "top/a/x", "top/a/y", "top/b"}));
    EXPECT_TRUE(seen.incomplete.empty());
}

// A folder above the one being read moved away: the part that can no
// longer be reached is reported, the rest of the tree is shown.
TEST_F(ShowWalkTest, APartNoLongerReachedIsReported) {
    AddNode("top", NodeKind::folder);
    AddNode("top/a", NodeKind::folder);
    AddNode("top/a/b", NodeKind::folder);
    AddNode("top/a/b/x", NodeKind::file);
    AddNode("top/a/c", NodeKind::file);
    AddNode("top/d", NodeKind::file);
    AddNode("outside", NodeKind::folder);
    Reader().afterCall = [](const std::string& call) {
        if (call == "read top/a/b/x") {
            MoveNode("top/a/b", "outside/b");
            MoveNode("top/a", "top/a2");
        }
    };
    const Seen seen = Walk("top", "top");
    EXPECT_EQ(seen.shown, (std::vector<std::string>{"top/a", "top/a/b", "top/a/b/x", "top/d"}));
    EXPECT_EQ(seen.incomplete, (std::vector<std::string>{"top/a " + std::to_string(ENOENT)}));
}

// A link swapped in for a folder between its reading and its opening is
// never followed; one swapped in before its reading is read as a link.
// Nothing where the links lead is ever read, opened or listed.
TEST_F(ShowWalkTest, ALinkSwappedInIsNeverFollowed) {
    AddNode("top", NodeKind::folder);
    AddNode("top/a", NodeKind::folder);
    AddNode("top/a/x", NodeKind::file);
    AddNode("top/b", NodeKind::folder);
    AddNode("top/b/y", NodeKind::file);
    AddNode("outside", NodeKind::folder);
    AddNode("outside/secret", NodeKind::file);
    Reader().afterCall = [](const std::string& call) {
        if (call == "open top/a" || call == "list top") {
            const std::string name = call == "open top/a" ? "top/a" : "top/b";
            Reader().nodes.erase(name + (name == "top/a" ? "/x" : "/y"));
            AddNode(name, NodeKind::symbolicLink, nullptr, 0, "outside");
        }
    };
    const Seen seen = Walk("top", "top");
    EXPECT_EQ(seen.shown, (std::vector<std::string>{"top/a"}));
    EXPECT_EQ(seen.incomplete, (std::vector<std::string>{"top/a " + std::to_string(ELOOP)}));
    ASSERT_FALSE(Reader().calls.empty());
    for (const std::string& call : Reader().calls)
        EXPECT_EQ(call.find("outside"), std::string::npos) << call;
}

TEST_F(ShowWalkTest, AFolderListedInPartIsReportedAndShownAsFarAsListed) {
    AddNode("top", NodeKind::folder);
    AddNode("top/a", NodeKind::file);
    Reader().listFailures["top"] = EIO;
    const Seen seen = Walk("top", "top");
    EXPECT_EQ(seen.shown, (std::vector<std::string>{"top/a"}));
    EXPECT_EQ(seen.incomplete, (std::vector<std::string>{"top " + std::to_string(EIO)}));
}

// In a mode of one value, the n-th line is the n-th node's: a node that
// fails or has no value keeps an empty line, and says why on standard error.
// The path by which the reader is asked for an operand: where the build
// makes operands canonical first, that of a real file of the same name in
// the working folder.
std::string ReaderPath(const char* operand) {
    if (build::canonicalOperands)
        fclose(fopen(operand, "w"));
    char canonical[kCanonicalPathSize];
    StatusCode status = 0;
    const char* path = PathToUpdate(operand, canonical, &status);
    return path != nullptr ? path : operand;
}

TEST_F(ShowWalkTest, EveryValueOnTheLineOfItsNode) {
    TempFolder folder;
    ASSERT_NO_FATAL_FAILURE(folder.Make("show-units", true));
    NodeRecord record{};
    record.presentationInfo.typeCode = 0x54455854;  // TEXT
    AddNode(ReaderPath("a"), NodeKind::file, &record, 1);
    AddNode(ReaderPath("none"), NodeKind::file, nullptr, 2);
    AddNode(ReaderPath("b"), NodeKind::file, &record, 3);
    AddNode(ReaderPath("late"), NodeKind::file, &record, int64_t{1} << 50);
    char a[] = "a", missing[] = "missing", none[] = "none", b[] = "b", late[] = "late";
    char* operands[] = {a, missing, none, b};
    ShowRequest request{};
    request.mode = ShowMode::type;
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    EXPECT_TRUE(ShowOperands(request, 4, operands));
    fflush(stdout);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "TEXT\n\n\nTEXT\n");
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "VornikShow: missing: No such file or directory\nVornikShow: none: no catalog record\n");
    char* dated[] = {a, late, b};
    request.mode = ShowMode::modificationDate;
    request.endWithNul = true;
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    EXPECT_TRUE(ShowOperands(request, 3, dated));
    fflush(stdout);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), std::string("01/01/1970 12:00:01 AM\0\0" "01/01/1970 12:00:03 AM\0", 47));
    EXPECT_NE(testing::internal::GetCapturedStderr().find("VornikShow: late: modification date out of the range"),
              std::string::npos);
}

}  // namespace

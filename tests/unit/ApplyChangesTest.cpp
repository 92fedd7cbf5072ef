// The catalog update against the recording stand-in: which calls, in which
// order, with which masks, and what the merge writes.

#include <gtest/gtest.h>

#include "catalog/ApplyChanges.h"
#include "tests/fake/RecordingCatalog.h"
#include "tests/support/LetterBits.h"

namespace {

using Ops = std::vector<CatalogOp>;
// These short names for the op kinds keep the expected sequences on one line.
constexpr auto kResolve = CatalogOp::resolve;
constexpr auto kRead = CatalogOp::read;
constexpr auto kConvert = CatalogOp::convert;
constexpr auto kWrite = CatalogOp::write;
constexpr auto kRelease = CatalogOp::release;

// A stored record with a distinct value in every field the update merges.
NodeRecord StoredFixture() {
    // Each merged field holds its own nonzero pattern, so a field that is zeroed, swapped or not
    // copied back changes the bytes the tests compare.
    NodeRecord record{};
    record.nodeStateFlags = 0xA5A4;  // locked bit clear
    record.presentationInfo.typeCode = 0x11223344;
    record.presentationInfo.creatorCode = 0x55667788;
    // Only the display bits that no letter names are set here, so any change driven by a letter,
    // or any loss of unnamed bits, shows up.
    record.presentationInfo.displayFlags = kUnnamedDisplayBits;
    for (uint8_t i = 0; i < 6; ++i)
        record.presentationInfo.uninterpreted[i] = static_cast<uint8_t>(0xB0 + i);
    for (uint8_t i = 0; i < 8; ++i)
        record.extendedPresentationInfo.uninterpreted1[i] = static_cast<uint8_t>(0xC0 + i);
    record.extendedPresentationInfo.extendedDisplayFlags = 0x5A5A;  // busy bit clear
    for (uint8_t i = 0; i < 6; ++i)
        record.extendedPresentationInfo.uninterpreted2[i] = static_cast<uint8_t>(0xD0 + i);
    return record;
}

class ApplyChangesTest : public testing::Test {
protected:
    // Tests with rows call SetUp again for each row. Call finds the first recorded call of a kind,
    // so without this reset it would find an earlier row's call.
    void SetUp() override {
        ResetRecording();
        Recording().stored = StoredFixture();
    }

    // This returns the first call of that op, so a test that needs the second convert indexes
    // calls directly. When no such call exists, the test fails and a static zero call is returned
    // so the checks that follow can still run.
    const CatalogCall& Call(CatalogOp op) {
        for (const CatalogCall& call : Recording().calls)
            if (call.op == op)
                return call;
        ADD_FAILURE() << "no such call";
        static CatalogCall none{};
        return none;
    }

    ChangeRequest request{};
};

TEST(FlagsAndCodesMaskTest, TheExtendedAreaGoesWithTheBusyBit) {
    // Node flags and presentation, plus the extended presentation where the
    // build keeps a busy bit.
    EXPECT_EQ(kFlagsAndCodesMask, build::hasBusy ? 0x1802u : 0x0802u);
}

TEST_F(ApplyChangesTest, TypeAloneRewritesWhatWasReadWithOnlyTheTypeChanged) {
    request.typeRequested = 1;
    request.typeCode = 0x54455854;

    EXPECT_EQ(ApplyChanges(request, "a.txt"), 0);

    // The read comes before the write because the write merges into the record that was read, and
    // the release comes last.
    EXPECT_EQ(RecordedOps(), (Ops{kResolve, kRead, kWrite, kRelease}));
    EXPECT_EQ(Call(kResolve).path, "a.txt");
    EXPECT_EQ(Call(kRead).mask, kFlagsAndCodesMask);
    EXPECT_EQ(Call(kWrite).mask, kFlagsAndCodesMask);
    NodeRecord expected = StoredFixture();
    expected.presentationInfo.typeCode = 0x54455854;
    // Comparing whole structures covers the uninterpreted bytes too, so the write must carry back
    // the bytes it was given, untouched.
    EXPECT_EQ(memcmp(&Call(kWrite).record.presentationInfo, &expected.presentationInfo, sizeof(PresentationInfo)), 0);
    EXPECT_EQ(memcmp(&Call(kWrite).record.extendedPresentationInfo, &expected.extendedPresentationInfo,
                     sizeof(ExtendedPresentationInfo)),
              0);
    EXPECT_EQ(Call(kWrite).record.nodeStateFlags, expected.nodeStateFlags);
}

TEST_F(ApplyChangesTest, TheNodeResolvedIsTheNodeReadWrittenAndReleased) {
    request.creatorRequested = 1;
    ApplyChanges(request, "a.txt");
    // The descriptor is the node number that ResolveNode stored in the handle, so equal numbers
    // show that one handle went through every call.
    const int32_t node = Call(kRead).descriptor;
    EXPECT_EQ(Call(kWrite).descriptor, node);
    EXPECT_EQ(Call(kRelease).descriptor, node);
}

TEST_F(ApplyChangesTest, DatesAloneReadNothingAndConvertModificationFirst) {
    struct Row {
        bool mod, created;
        NodeFieldMask writeMask;
        Ops ops;
    };
    // Dates need no stored record, so no read happens. The write mask is 0x0020 for the created
    // date alone, 0x0040 for the modification date alone and their union 0x0060 for both, with one
    // convert per date.
    const Row rows[] = {
        {false, true, 0x0020, {kResolve, kConvert, kWrite, kRelease}},
        {true, false, 0x0040, {kResolve, kConvert, kWrite, kRelease}},
        {true, true, 0x0060, {kResolve, kConvert, kConvert, kWrite, kRelease}},
    };
    for (const Row& row : rows) {
        SetUp();
        request = ChangeRequest{};
        request.modDateRequested = row.mod;
        request.modDate.lowSeconds = 1000;
        request.createdDateRequested = row.created;
        request.createdDate.lowSeconds = 2000;

        EXPECT_EQ(ApplyChanges(request, "f"), 0);

        EXPECT_EQ(RecordedOps(), row.ops);
        EXPECT_EQ(Call(kWrite).mask, row.writeMask);
        const NodeRecord& written = Call(kWrite).record;
        if (row.mod) {
            // The conversion adds the recording's universalOffset, so these expectations hold only
            // while SetUp leaves that offset at 3600.
            EXPECT_EQ(uint32_t{written.modificationDate.lowSeconds}, 1000u + 3600u);
        }
        if (row.created) {
            EXPECT_EQ(uint32_t{written.creationDate.lowSeconds}, 2000u + 3600u);
        }
        if (row.mod && row.created) {
            // Calls 1 and 2 are the two converts after the resolve at 0: the modification date,
            // 1000, is converted before the created date, 2000.
            EXPECT_EQ(uint32_t{Recording().calls[1].date.lowSeconds}, 1000u);
            EXPECT_EQ(uint32_t{Recording().calls[2].date.lowSeconds}, 2000u);
        }
    }
}

TEST_F(ApplyChangesTest, BothDatesWithAFlagWriteEverythingInOneCall) {
    request.attributesRequested = 1;
    request.modDateRequested = 1;
    request.createdDateRequested = 1;
    EXPECT_EQ(ApplyChanges(request, "f"), 0);
    EXPECT_EQ(RecordedOps(), (Ops{kResolve, kRead, kConvert, kConvert, kWrite, kRelease}));
    // Flags and both dates merge into a single write whose mask is the union.
    EXPECT_EQ(Call(kWrite).mask, kFlagsAndCodesMask | 0x0060u);
}

TEST_F(ApplyChangesTest, AnEmptyRequestStillResolvesAndWritesTheEmptyMask) {
    EXPECT_EQ(ApplyChanges(request, "f"), 0);
    // With nothing requested there is no read, yet a write with mask 0 and a release still happen.
    EXPECT_EQ(RecordedOps(), (Ops{kResolve, kWrite, kRelease}));
    EXPECT_EQ(Call(kWrite).mask, 0u);
}

TEST_F(ApplyChangesTest, AFailedResolutionIsReturnedAndNothingElseIsCalled) {
    Recording().resolveFailures["missing"] = kFileNotFound;
    request.typeRequested = 1;
    request.modDateRequested = 1;
    EXPECT_EQ(ApplyChanges(request, "missing"), kFileNotFound);
    // A failed resolve stops at once: with no node there is nothing to read, write or release.
    EXPECT_EQ(RecordedOps(), (Ops{kResolve}));
}

TEST_F(ApplyChangesTest, AFailedReadWritesNothingNotEvenADate) {
    Recording().readStatus = kIOError;
    request.lockedRequested = 1;
    request.modDateRequested = 1;
    request.createdDateRequested = 1;
    EXPECT_EQ(ApplyChanges(request, "f"), kIOError);
    // After a failed read the node is still released, and the dates, which need no read, are not
    // written either.
    EXPECT_EQ(RecordedOps(), (Ops{kResolve, kRead, kRelease}));
}

TEST_F(ApplyChangesTest, TheWriteStatusIsTheResult) {
    Recording().writeStatus = kVolumeLocked;
    request.typeRequested = 1;
    EXPECT_EQ(ApplyChanges(request, "f"), kVolumeLocked);
    EXPECT_EQ(RecordedOps().back(), kRelease);
}

// A writeStatus of 0x10000 has a zero low half, so the call succeeds; 0x7FFFFFD5 has a low half of
// 0xFFD5 and must come back as kFileNotFound. writeStatus is cleared before the last call so that
// only the resolve failure decides, and its zero low half also yields 0.
TEST_F(ApplyChangesTest, OnlyTheLow16BitsOfAPlatformStatusCount) {
    Recording().writeStatus = 0x10000;
    EXPECT_EQ(ApplyChanges(request, "f"), 0);
    Recording().writeStatus = 0x7FFFFFD5;  // low half is -43
    EXPECT_EQ(ApplyChanges(request, "f"), kFileNotFound);
    Recording().writeStatus = 0;
    Recording().resolveFailures["x"] = 0x30000;
    EXPECT_EQ(ApplyChanges(request, "x"), 0);
}

// Set is applied before clear: with 0x4000 in both masks, 0x0000 becomes 0x4000 and then 0x0000.
// Clearing 0x4001 from 0xFFFF leaves 0xBFFE, and the unnamed bits plus all named bits make 0xFFFF.
TEST_F(ApplyChangesTest, DisplayFlagsAreSetThenCleared) {
    struct Row {
        uint16_t stored, setMask, clearMask, expected;
        const char* what;
    };
    const Row rows[] = {
        {0x0000, 0x4000, 0x0000, 0x4000, "a set bit is added"},
        {0xFFFF, 0x0000, 0x4001, 0xBFFE, "cleared bits are removed, others kept"},
        {0x0000, 0x4000, 0x4000, 0x0000, "a bit in both masks ends cleared"},
        {kUnnamedDisplayBits, kNamedDisplayBits, 0x0000, 0xFFFF, "bits that no letter names are kept"},
        {0x1234, 0x0000, 0x0000, 0x1234, "empty masks write the flags back unchanged"},
    };
    for (const Row& row : rows) {
        SetUp();
        Recording().stored.presentationInfo.displayFlags = row.stored;
        request = ChangeRequest{};
        request.attributesRequested = 1;
        request.setMask = row.setMask;
        request.clearMask = row.clearMask;
        ApplyChanges(request, "f");
        EXPECT_EQ(Call(kWrite).record.presentationInfo.displayFlags, row.expected) << row.what;
    }
}

TEST_F(ApplyChangesTest, LockedAndBusyChangeOnlyTheirOwnBit) {
    struct Row {
        bool value;
        uint16_t storedState, expectedState;
    };
    // The locked bit is 0x0001 of the node state. Setting it turns 0xA5A4 into 0xA5A5, clearing it
    // turns 0xA5A5 into 0xA5A4, and clearing an already clear bit leaves 0xA5A4.
    const Row rows[] = {{true, 0xA5A4, 0xA5A5}, {false, 0xA5A5, 0xA5A4}, {false, 0xA5A4, 0xA5A4}};
    for (const Row& row : rows) {
        SetUp();
        Recording().stored.nodeStateFlags = row.storedState;
        // The stored extended flags start opposite to the request; 0x5A5A and 0x5ADA differ only
        // in the busy bit 0x0080, so a busy build must flip it. A build without the busy bit
        // writes the stored word back unchanged.
        Recording().stored.extendedPresentationInfo.extendedDisplayFlags = row.value ? 0x5A5A : 0x5ADA;
        request = ChangeRequest{};
        request.lockedRequested = 1;
        request.lockedValue = row.value;
        RequestBusy(request, row.value);
        ApplyChanges(request, "f");
        EXPECT_EQ(Call(kWrite).record.nodeStateFlags, row.expectedState);
        const uint16_t expectedExtended = build::hasBusy ? (row.value ? 0x5ADA : 0x5A5A)
                                                         : Recording().stored.extendedPresentationInfo.extendedDisplayFlags;
        EXPECT_EQ(Call(kWrite).record.extendedPresentationInfo.extendedDisplayFlags, expectedExtended);
    }
}

TEST_F(ApplyChangesTest, TheBusyRequestAloneReadsAndWritesTheRecord) {
    RequestBusy(request, true);
    ApplyChanges(request, "f");
    // Only a build with the busy bit needs a record to merge it into; otherwise the request is
    // empty and writes without reading.
    const Ops expected = build::hasBusy ? Ops{kResolve, kRead, kWrite, kRelease} : Ops{kResolve, kWrite, kRelease};
    EXPECT_EQ(RecordedOps(), expected);
}

TEST_F(ApplyChangesTest, ThePathOptionsGoToResolution) {
    const bool linkItself = RequestLinkItself(request);  // false in a build without -P
    ApplyChanges(request, "link");
    // The options that reach ResolveNode show whether the link itself is resolved rather than its
    // target.
    EXPECT_EQ(Call(kResolve).options, linkItself ? kResolveLinkItself : 0u);
}

}  // namespace

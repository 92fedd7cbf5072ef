/*
 * Turns one operand's ChangeRequest into a single catalog write. ApplyChanges resolves the path to
 * a NodeHandle, UpdateNode fills a zeroed NodeRecord and builds a field mask, and the handle is
 * released whatever the update returned. Flags and codes are read before the merge, so bits the
 * request does not name keep their stored values; dates are only written. Because resolution may
 * wait for the first operation, a path that leads nowhere can fail the read or the write.
 */
#include "catalog/ApplyChanges.h"

namespace {

bool RequestsFlagsOrCodes(const ChangeRequest& request) {
    return request.typeRequested || request.creatorRequested || request.attributesRequested ||
           request.lockedRequested || BusyRequested(request);
}

template <typename Word>
Word WithBit(Word word, Word bit, bool set) {
    // With word 0x0081 and bit 0x0080, setting gives 0x0081 and clearing gives 0x0001; the cast
    // restores Word after the int promotion of ~bit.
    return static_cast<Word>(set ? word | bit : word & ~bit);
}

void MergeFlagsAndCodes(const ChangeRequest& request, NodeRecord& record) {
    PresentationInfo& presentation = record.presentationInfo;
    if (request.typeRequested)
        presentation.typeCode = request.typeCode;
    if (request.creatorRequested)
        presentation.creatorCode = request.creatorCode;
    if (request.attributesRequested)  // a bit in both masks ends cleared
        presentation.displayFlags =
            static_cast<DisplayFlags>((presentation.displayFlags | request.setMask) & ~request.clearMask);
    if (request.lockedRequested)
        record.nodeStateFlags = WithBit(record.nodeStateFlags, kNodeLockedBit, request.lockedValue != 0);
    if (BusyRequested(request)) {
        ExtendedPresentationInfo& extended = record.extendedPresentationInfo;
        extended.extendedDisplayFlags = WithBit(extended.extendedDisplayFlags, kBusyBit, BusyValue(request));
    }
}

StatusCode UpdateNode(const ChangeRequest& request, NodeHandle* node) {
    // Fields outside writeMask stay zero and are never stored, since the write stores only the
    // selected fields.
    NodeRecord record{};
    // A request with no flag, code or date reaches the write with mask 0, which changes nothing.
    NodeFieldMask writeMask = 0;
    if (RequestsFlagsOrCodes(request)) {
        const StatusCode status = StatusFromPlatform(ReadNodeFields(node, kFlagsAndCodesMask, &record));
        if (status != 0)
            return status;
        MergeFlagsAndCodes(request, record);
        // The whole read mask is written back, so the merge must leave every field it was not
        // asked to change as it was read.
        writeMask = kFlagsAndCodesMask;
    }
    // The conversion's status is not examined: it always fills its result.
    if (request.modDateRequested) {
        UniversalFromLocal(&request.modDate, &record.modificationDate);
        writeMask |= kModificationDateField;
    }
    if (request.createdDateRequested) {
        UniversalFromLocal(&request.createdDate, &record.creationDate);
        writeMask |= kCreationDateField;
    }
    return StatusFromPlatform(WriteNodeFields(node, writeMask, &record));
}

}  // namespace

StatusCode ApplyChanges(const ChangeRequest& request, const char* path) {
    NodeHandle node{};
    // Without "-P" in the build the options word is 0: a final symbolic link
    // is followed, as by the form without an options word.
    StatusCode status = StatusFromPlatform(ResolveNode(path, PathOptions(request), &node));
    if (status != 0)
        return status;
    status = UpdateNode(request, &node);
    // Released on both paths, after the update has used the handle.
    ReleaseNode(&node);
    return status;
}

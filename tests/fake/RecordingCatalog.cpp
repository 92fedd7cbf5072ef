/*
 * Records each catalog call, in order, into one global RecordingCatalog so a test can check the
 * sequence, masks, records and dates that the code under test passes. A successful resolve hands
 * out a fresh node number. That number is kept in the first bytes of the handle's service field
 * and read back by every later call. Results come from fields the test sets beforehand: failures
 * by path, read, write and convert statuses, and an offset for date conversion.
 */
#include "tests/fake/RecordingCatalog.h"

#include <cstring>

namespace {

RecordingCatalog gRecording;
// ResetRecording never resets this, so node numbers keep rising across tests, and tests only
// compare them with each other.
int32_t gNextNode = 100;

// The stand-in's handle holds the number of the node it names.
int32_t NodeNumber(const NodeHandle* node) {
    int32_t number = 0;
    memcpy(&number, node->service, sizeof number);
    return number;
}

// The call is zero-initialised, so any field an op does not use compares as zero.
CatalogCall Call(CatalogOp op) {
    CatalogCall call{};
    call.op = op;
    return call;
}

}  // namespace

RecordingCatalog& Recording() {
    return gRecording;
}

void ResetRecording() {
    gRecording = RecordingCatalog{};
}

std::vector<CatalogOp> RecordedOps() {
    std::vector<CatalogOp> ops;
    for (const CatalogCall& call : gRecording.calls)
        ops.push_back(call.op);
    return ops;
}

PlatformStatus ResolveNode(const char* path, uint32_t options, NodeHandle* node) {
    CatalogCall call = Call(CatalogOp::resolve);
    call.path = path;
    call.options = options;
    gRecording.calls.push_back(call);
    // The call is recorded before the failure check, so a failed resolve still shows in the
    // recorded ops.
    const auto failure = gRecording.resolveFailures.find(path);
    if (failure != gRecording.resolveFailures.end())
        return failure->second;
    *node = NodeHandle{};
    const int32_t number = gNextNode++;
    memcpy(node->service, &number, sizeof number);
    return 0;
}

PlatformStatus ReadNodeFields(NodeHandle* node, NodeFieldMask mask, NodeRecord* record, bool* stored) {
    CatalogCall call = Call(CatalogOp::read);
    call.descriptor = NodeNumber(node);
    call.mask = mask;
    gRecording.calls.push_back(call);
    // The record is copied only when the read succeeds, but stored is set either way.
    if (gRecording.readStatus == 0)
        *record = gRecording.stored;
    if (stored != nullptr)
        *stored = true;
    return gRecording.readStatus;
}

PlatformStatus WriteNodeFields(NodeHandle* node, NodeFieldMask mask, const NodeRecord* record) {
    CatalogCall call = Call(CatalogOp::write);
    call.descriptor = NodeNumber(node);
    call.mask = mask;
    // The record is copied into the call, so a test can inspect what was written after the
    // caller's record is gone.
    call.record = *record;
    gRecording.calls.push_back(call);
    return gRecording.writeStatus;
}

void ReleaseNode(NodeHandle* node) {
    CatalogCall call = Call(CatalogOp::release);
    call.descriptor = NodeNumber(node);
    gRecording.calls.push_back(call);
}

PlatformStatus UniversalFromLocal(const WideDateTime* local, WideDateTime* universal) {
    CatalogCall call = Call(CatalogOp::convert);
    call.date = *local;
    gRecording.calls.push_back(call);
    // The high 16 bits sit above the low 32: highSeconds 1, lowSeconds 5 and offset 10 give
    // 4294967311, which is written back as high 1, low 15. The result is written even when
    // convertStatus is nonzero.
    const int64_t seconds = (int64_t{local->highSeconds} << 32 | local->lowSeconds) + gRecording.universalOffset;
    *universal = WideDateTime{static_cast<uint16_t>(seconds >> 32), static_cast<uint32_t>(seconds), 0};
    return gRecording.convertStatus;
}

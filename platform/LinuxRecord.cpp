// The record's read and write under the node's lock, and the update that
// orders them with the mtime: the mtime first, then the record, and the old
// times put back when the record cannot be stored. Whether the record can be
// stored at all is settled before anything is written.

#include <sys/xattr.h>

#include <cerrno>
#include <cstring>

#include "platform/LinuxNode.h"

namespace {

// Brings the node's record into the handle, once: for an update under the
// node's lock, taken first.
PlatformStatus LoadRecord(LinuxNode& node) {
    if (node.record != RecordState::unread)
        return 0;
    if (const PlatformStatus locked = TakeLock(node); locked != 0)
        return locked;
    if (node.lock == LockState::noRecord) {
        node.record = RecordState::none;
        return 0;
    }
    if (const int fault = FaultBefore(UpdateStep::readRecord))
        return StoringStatus(fault);
    uint8_t buffer[kStoredRecordSize + 1];
    const ssize_t length = fgetxattr(node.lockDescriptor, kStoredRecordName, buffer, sizeof buffer);
    return TakeRecord(node, buffer, length, errno);
}

// The stored fields as the handle last saw them; all zero without a record.
NodeRecord StoredFields(const LinuxNode& node) {
    NodeRecord record{};
    if (node.record == RecordState::present)
        DecodeStoredRecord(node.stored.data(), node.stored.size(), &record);
    return record;
}

PlatformStatus StoreRecord(LinuxNode& node, const StoredRecordBytes& bytes) {
    if (const int fault = FaultBefore(UpdateStep::storeRecord))
        return StoringStatus(fault);
    if (fsetxattr(node.lockDescriptor, kStoredRecordName, bytes.data(), bytes.size(), 0) != 0)
        return StoringStatus(errno);
    node.stored = bytes;
    node.record = RecordState::present;
    return 0;
}

// The record's fields that mask selects, merged into the record as stored,
// and the mtime.
PlatformStatus Update(LinuxNode& node, NodeFieldMask mask, const NodeRecord& record) {
    const NodeFieldMask storedMask = mask & kStoredFields;
    StoredRecordBytes bytes{};
    if (storedMask != 0) {
        if (const PlatformStatus loaded = LoadRecord(node); loaded != 0)
            return loaded;
        if (node.lock == LockState::noRecord || node.record == RecordState::unsupported)
            return kWritePermissionError;
        NodeRecord merged = StoredFields(node);
        CopyNodeFields(storedMask, record, &merged);
        bytes = EncodeStoredRecord(merged);
    }
    const bool setsMtime = (mask & kModificationDateField) != 0;
    const struct timespec mtime = TimespecFromWide(record.modificationDate);
    if (setsMtime) {
        if (const PlatformStatus set = SetModificationDate(node, mtime); set != 0)
            return set;
    }
    if (storedMask != 0) {
        if (const PlatformStatus stored = StoreRecord(node, bytes); stored != 0) {
            if (setsMtime)
                RestoreModificationDate(node);
            return stored;
        }
    }
    if (setsMtime)
        KeepModificationDate(node, mtime);
    return 0;
}

}  // namespace

PlatformStatus TakeRecord(LinuxNode& node, const uint8_t* buffer, ssize_t length, int error) {
    // An attribute that is not a record of ours is refused, and never
    // written over.
    NodeRecord check{};
    switch (ClassifyStoredRead(buffer, length, error, &check)) {
    case StoredRead::record:
        memcpy(node.stored.data(), buffer, kStoredRecordSize);
        node.record = RecordState::present;
        return 0;
    case StoredRead::none:
        node.record = RecordState::none;
        return 0;
    case StoredRead::unsupported:
        node.record = RecordState::unsupported;
        return 0;
    case StoredRead::foreign:
        return kIOError;
    case StoredRead::failed:
        break;
    }
    return StoringStatus(error);
}

PlatformStatus ReadNodeFields(NodeHandle* handle, NodeFieldMask mask, NodeRecord* record, bool* stored) {
    LinuxNode& node = NodeOf(handle);
    if (mask & kStoredFields) {
        if (const PlatformStatus loaded = LoadRecord(node); loaded != 0)
            return loaded;
        CopyNodeFields(mask & kStoredFields, StoredFields(node), record);
        if (stored != nullptr)
            *stored = node.record == RecordState::present;
    }
    if (mask & kModificationDateField) {
        if (const PlatformStatus examined = Examine(node); examined != 0)
            return examined;
        record->modificationDate = WideFromTimespec(node.mtime);
    }
    return 0;
}

PlatformStatus WriteNodeFields(NodeHandle* handle, NodeFieldMask mask, const NodeRecord* record) {
    LinuxNode& node = NodeOf(handle);
    if (mask == 0)  // nothing to write, but the path must still lead to a node
        return Resolve(node);
    if (mask == kModificationDateField && node.pathDescriptor < 0)
        return WriteModificationDateAlone(node, record->modificationDate);
    return Update(node, mask, *record);
}

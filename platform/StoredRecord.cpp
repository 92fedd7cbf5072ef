/*
 * Converts the catalog record to and from the 44 bytes of its extended attribute, with numbers
 * big-endian at fixed offsets, and sorts what one read of that attribute gave. EncodeStoredRecord
 * writes the stored fields at the same offsets that DecodeStoredRecord reads them from. The
 * modification date is neither written nor read here, because it is the node's mtime.
 * ClassifyStoredRead decodes through DecodeStoredRecord. CopyNodeFields lets a caller merge the
 * masked fields into a record before that record is encoded again.
 */
#include "platform/StoredRecord.h"

#include <cerrno>
#include <cstring>

namespace {

// Offsets in the attribute.
constexpr size_t kVersionAt = 0;
constexpr size_t kReservedAt = 1;
constexpr size_t kNodeStateFlagsAt = 2;
// A date takes 8 bytes: 2 of highSeconds, 4 of lowSeconds and 2 of fraction. The presentation
// block runs from 12 to 28 and the extended one from 28 to 44, 16 bytes each.
constexpr size_t kCreationDateAt = 4;
constexpr size_t kPresentationAt = 12;
constexpr size_t kExtendedPresentationAt = 28;

uint16_t Get16(const uint8_t* p) {
    // Big-endian: the bytes 0x12 0x34 give 0x1234.
    return static_cast<uint16_t>(p[0] << 8 | p[1]);
}

uint32_t Get32(const uint8_t* p) {
    return uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | p[3];
}

void Put16(uint8_t* p, uint16_t value) {
    p[0] = static_cast<uint8_t>(value >> 8);
    p[1] = static_cast<uint8_t>(value);
}

void Put32(uint8_t* p, uint32_t value) {
    // The high half goes first, so 0x12345678 is stored as 12 34 56 78.
    Put16(p, static_cast<uint16_t>(value >> 16));
    Put16(p + 2, static_cast<uint16_t>(value));
}

WideDateTime GetDate(const uint8_t* p) {
    return WideDateTime{Get16(p), Get32(p + 2), Get16(p + 6)};
}

void PutDate(uint8_t* p, const WideDateTime& date) {
    Put16(p, date.highSeconds);
    Put32(p + 2, date.lowSeconds);
    Put16(p + 6, date.fraction);
}

}  // namespace

bool DecodeStoredRecord(const uint8_t* bytes, size_t length, NodeRecord* record) {
    // On a wrong length or version, record is left untouched. The reserved byte is not checked
    // here.
    if (length != kStoredRecordSize || bytes[kVersionAt] != kStoredRecordVersion)
        return false;
    record->nodeStateFlags = Get16(bytes + kNodeStateFlagsAt);
    record->creationDate = GetDate(bytes + kCreationDateAt);

    const uint8_t* p = bytes + kPresentationAt;
    PresentationInfo& presentation = record->presentationInfo;
    presentation.typeCode = Get32(p);
    presentation.creatorCode = Get32(p + 4);
    presentation.displayFlags = Get16(p + 8);
    memcpy(presentation.uninterpreted, p + 10, sizeof presentation.uninterpreted);

    p = bytes + kExtendedPresentationAt;
    ExtendedPresentationInfo& extended = record->extendedPresentationInfo;
    memcpy(extended.uninterpreted1, p, sizeof extended.uninterpreted1);
    extended.extendedDisplayFlags = Get16(p + 8);
    memcpy(extended.uninterpreted2, p + 10, sizeof extended.uninterpreted2);
    return true;
}

uint8_t StoredReservedByte(const uint8_t* bytes) {
    return bytes[kReservedAt];
}

StoredRead ClassifyStoredRead(const uint8_t* bytes, ssize_t length, int error, NodeRecord* record) {
    // A zero length, or 45 bytes read into a buffer one byte larger than a record, fails the
    // length check and counts as foreign, not as none.
    if (length >= 0)
        return DecodeStoredRecord(bytes, static_cast<size_t>(length), record) ? StoredRead::record
                                                                              : StoredRead::foreign;
    switch (error) {
    case ENODATA:
        return StoredRead::none;
    case ENOTSUP:
        return StoredRead::unsupported;
    // ERANGE means the attribute did not fit the caller's buffer.
    case ERANGE:
        return StoredRead::foreign;
    default:
        return StoredRead::failed;
    }
}

StoredRecordBytes EncodeStoredRecord(const NodeRecord& record) {
    // Zero-filled, so any byte that no field covers stays 0.
    StoredRecordBytes bytes{};
    bytes[kVersionAt] = kStoredRecordVersion;
    bytes[kReservedAt] = 0;
    Put16(&bytes[kNodeStateFlagsAt], record.nodeStateFlags);
    PutDate(&bytes[kCreationDateAt], record.creationDate);

    uint8_t* p = &bytes[kPresentationAt];
    const PresentationInfo& presentation = record.presentationInfo;
    Put32(p, presentation.typeCode);
    Put32(p + 4, presentation.creatorCode);
    Put16(p + 8, presentation.displayFlags);
    memcpy(p + 10, presentation.uninterpreted, sizeof presentation.uninterpreted);

    p = &bytes[kExtendedPresentationAt];
    const ExtendedPresentationInfo& extended = record.extendedPresentationInfo;
    memcpy(p, extended.uninterpreted1, sizeof extended.uninterpreted1);
    Put16(p + 8, extended.extendedDisplayFlags);
    memcpy(p + 10, extended.uninterpreted2, sizeof extended.uninterpreted2);
    return bytes;
}

// Only the five bits tested here matter; with a mask of 0 nothing changes.
void CopyNodeFields(NodeFieldMask mask, const NodeRecord& from, NodeRecord* to) {
    if (mask & kNodeStateFlagsField)
        to->nodeStateFlags = from.nodeStateFlags;
    if (mask & kCreationDateField)
        to->creationDate = from.creationDate;
    if (mask & kModificationDateField)
        to->modificationDate = from.modificationDate;
    if (mask & kPresentationInfoField)
        to->presentationInfo = from.presentationInfo;
    if (mask & kExtendedPresentationInfoField)
        to->extendedPresentationInfo = from.extendedPresentationInfo;
}

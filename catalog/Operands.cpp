/*
 * Walks the operands in argument order. Each one becomes the path to update, which is the operand
 * itself or its realpath when the build asks for canonical operands. That path goes to
 * ApplyChanges, and any nonzero status is printed before the loop moves on. Messages come from one
 * table in which errno numbers are positive and the catalog service's codes are negative.
 */
#include "catalog/Operands.h"

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "catalog/ApplyChanges.h"
#include "config/BuildChoices.h"

namespace {

// ErrorText returns the first row whose status matches.
struct ErrorRow {
    StatusCode status;
    const char* message;
};

// The rows follow each error's meaning, so the errno rows take this
// system's numbers.
constexpr std::array kErrorRows{
    ErrorRow{ENOENT, "Directory not found."},
    ErrorRow{EIO, "An I/O error occurred."},
    ErrorRow{EACCES, "Search permission is denied on a component of the path name."},
    ErrorRow{EFAULT, "Path points outside the process's allocated address space."},
    ErrorRow{ENOTDIR, "A component of the path prefix is not a directory."},
    ErrorRow{ELOOP, "Too many symbolic links in pathnamne."},
    ErrorRow{ENAMETOOLONG, "Pathname is too long."},
    ErrorRow{-120, "Directory Not Found"},  // the catalog service's; no service of ours returns it
    ErrorRow{kWritePermissionError, "Write Permissions Error."},
    ErrorRow{kFileBusy, "File is Busy."},
    ErrorRow{kVolumeLocked, "Volume is Locked."},
    ErrorRow{kFileNotFound, "File Not Found."},
    ErrorRow{kIOError, "i/o Error (Bummers)."},
};

}  // namespace

const char* PathToUpdate(const char* operand, char* canonical, StatusCode* status) {
    // Without canonical operands, canonical may be a single byte (kCanonicalPathSize is 1), so
    // realpath must not be reached.
    if constexpr (!build::canonicalOperands)
        return operand;
    if (realpath(operand, canonical) != nullptr)
        return canonical;
    *status = static_cast<StatusCode>(errno);
    return nullptr;
}

const char* ErrorText(StatusCode status) {
    for (const ErrorRow& row : kErrorRows) {
        if (row.status == status)
            return row.message;
    }
    return "Unexpected Error.";
}

void PrintError(StatusCode status, const char* path) {
    // The status is printed signed, e.g. kFileBusy as (-47).
    printf("ERROR: %s (%d)  on file: %s \r\n", ErrorText(status), static_cast<int>(status), path);
}

bool ApplyToOperands(const ChangeRequest& request, int32_t count, char* const* operands) {
    bool failed = false;
    // One buffer serves every operand: each path is used up before the next PathToUpdate
    // overwrites it.
    char canonical[kCanonicalPathSize];
    for (int32_t i = 0; i < count; ++i) {
        StatusCode status = 0;
        const char* path = PathToUpdate(operands[i], canonical, &status);
        if (path != nullptr)
            status = ApplyChanges(request, path);
        if (status != 0) {
            // The operand is reported as typed, not in its canonical form.
            PrintError(status, operands[i]);
            failed = true;
        }
    }
    return failed;
}

// VornikShow's operand loop: each operand's record read through the catalog
// service and printed as the request asks, a failing operand reported in
// Vornik's error line, and folders walked after -R.
#pragma once

#include <cstdint>

#include "catalog/CatalogService.h"
#include "show/ShowOptions.h"

// What is read of each operand: everything that VornikShow prints, the flags
// and codes that Vornik merges and both dates.
inline constexpr NodeFieldMask kShowMask = kFlagsAndCodesMask | kCreationDateField | kModificationDateField;

// What a script is made from: every stored field, in every build, so that
// what no option of Vornik sets shows too.
inline constexpr NodeFieldMask kScriptMask = kNodeStateFlagsField | kCreationDateField | kModificationDateField |
                                             kPresentationInfoField | kExtendedPresentationInfoField;

// One run over the operands.
struct ShowRun {
    const ShowRequest* request;
    bool blockShown;  // a block is out: the next one is parted from it by an empty line
    bool failed;      // an operand failed, or its record could not be scripted whole
};

// Shows each operand in order on standard output, and after -R the tree
// below each folder among them. A failing operand gets one error line on
// standard error and the loop goes on; once standard output fails, the run
// stops. Returns true when at least one operand failed.
bool ShowOperands(const ShowRequest& request, int32_t count, char* const* operands);

// Shows the node that path names as the run asks. False when it could not
// be read: its error line is printed and the run marked as failed.
bool ShowNode(ShowRun* run, const char* path);

// Prints Vornik's error line for path on standard error, after what went to
// standard output before it, and marks the run as failed.
void ReportFailure(ShowRun* run, StatusCode status, const char* path);

// VornikShow's operand loop: each operand's node read through the reader
// service and shown as the request asks, a failing one reported on standard
// error, and folders walked after -R.
#pragma once

#include <cstdint>

#include "catalog/Operands.h"
#include "catalog/RecordReader.h"
#include "show/ShowOptions.h"

// Shows each operand in order on standard output (or each name of the
// request's names file), and after -R the tree below each folder among
// them; in every mode but --check, which CheckScript serves. A node that fails gets one line "VornikShow: NAME: message" on
// standard error and the loop goes on; in the modes of one value, its value
// is then an empty line (or item, after -0), so that the n-th value is
// always the n-th node's. Once standard output fails, the run stops. Returns
// true when at least one node failed or could not be shown whole.
bool ShowOperands(const ShowRequest& request, int32_t count, char* const* operands);

// Reads the node that operand names by the way that Vornik's own operands
// take in this build, so that both reach the same node: made canonical first
// where the build does that, into canonical (kCanonicalPathSize bytes).
// *path is then the path read.
StatusCode ReadOperand(const char* operand, char* canonical, const char** path, NodeReading* reading);

// --date: how Vornik reads a date text, through Vornik's own parser and date
// service, before a change of many files is made with it.
#pragma once

#include "catalog/Verdict.h"

// Reads text as Vornik's -d and -m read it, and prints the date that Vornik
// would store, as the local wall-clock time in the zone of TZ (what
// VornikShow -d then shows) and in ISO 8601 universal time:
//
//     local:      12/25/2007 10:30:00 PM
//     universal:  2007-12-26T03:30:00Z
//
// A text that Vornik refuses gets Vornik's own message, on the stream where
// Vornik prints it, and status 2. The build's parser may cut text in place.
ExitStatus ShowDateReading(char* text);

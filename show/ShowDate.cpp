#include "show/ShowDate.h"

#include <cstdio>

#include "catalog/CatalogService.h"
#include "parse/DateTime.h"
#include "show/ShowFormat.h"

ExitStatus ShowDateReading(char* text) {
    const DateResult result = ParseDateTime(text);
    if (result.verdict != DateVerdict::valid)
        return kExitOperandFailed;
    // As the catalog update converts it: the status is not examined, the
    // conversion always fills its result.
    const WideDateTime local{0, result.localSeconds, 0};
    WideDateTime universal{};
    UniversalFromLocal(&local, &universal);
    printf("local:      %s\n", FormatDate(InstantOf(universal)).text);
    printf("universal:  %s\n", FormatIsoDate(InstantOf(universal)).text);
    return kExitSuccess;
}

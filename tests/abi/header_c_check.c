/*
 * Builds the public header as C and checks that the version string equals the three version
 * numbers joined by dots; main exits with 0 when they agree and ShouldStop, called through the
 * record, gives back its 1.
 */
#include <stdio.h>
#include <string.h>

#include "pbxlink/pbxlink.h"

#define TEXT2(x) #x
/* The extra step lets a macro argument expand before # quotes it; TEXT2 used directly would give
   the macro's name instead of its number. */
#define TEXT(x) TEXT2(x)

static int32_t PBX_CALL NoStop(void *context) {
    (void)context;
    return 1;
}

int main(void) {
    DriverHost host = {0};
    CommandRecord record = {0};
    PbxRun run = 0;
    host.ShouldStop = NoStop;
    record.pending = 0;
    printf("DriverHost %u bytes, CommandRecord %u bytes, date-time %u bytes, run %s\n", (unsigned)sizeof host,
           (unsigned)sizeof record, (unsigned)sizeof(PbxDateTime), run ? "set" : "unset");
    if (strcmp(PBXLINK_VERSION_STRING,
               TEXT(PBXLINK_VERSION_MAJOR) "." TEXT(PBXLINK_VERSION_MINOR) "." TEXT(PBXLINK_VERSION_PATCH)) != 0) {
        printf("PBXLINK_VERSION_STRING %s does not match the version numbers\n", PBXLINK_VERSION_STRING);
        return 1;
    }
    return host.ShouldStop(host.context) == 1 ? 0 : 1;
}

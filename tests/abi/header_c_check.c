#include <stdio.h>

#include "pbxlink/pbxlink.h"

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
    return host.ShouldStop(host.context) == 1 ? 0 : 1;
}

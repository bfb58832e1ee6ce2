/* A host that links the library (import library, -lpbxlink) instead of
 * loading it: it starts a run that is told to stop at once. */
#include <stdio.h>
#include <string.h>

#include "pbxlink/pbxlink.h"

static int exchangeTypeCalls;
static int otherCalls;

static int32_t PBX_CALL GetExchangeType(void *context, char *buffer, int32_t size) {
    (void)context;
    ++exchangeTypeCalls;
    if (size > 4) strcpy(buffer, "CIL2");
    return 0;
}

static int32_t PBX_CALL StopAtOnce(void *context) {
    (void)context;
    return 1;
}

static int32_t PBX_CALL Log(void *context, const PbxDateTime *time, const char *text) {
    (void)context;
    (void)time;
    (void)text;
    ++otherCalls;
    return 0;
}

int main(void) {
    DriverHost host;
    int32_t result;
    memset(&host, 0, sizeof host);
    host.GetExchangeType = GetExchangeType;
    host.ShouldStop = StopAtOnce;
    host.LogMessage = Log;
    result = Run(&host);
    printf("pbxlink %s: Run %d, GetExchangeType %d, other callbacks %d\n", PBXLINK_VERSION_STRING, (int)result,
           exchangeTypeCalls, otherCalls);
    return result == 0 && exchangeTypeCalls == 1 && otherCalls == 0 ? 0 : 1;
}

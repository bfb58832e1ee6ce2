/* A host that links the library (import library, -lpbxlink) instead of
 * loading it: it starts a run that is told to stop at once. */
#include <stdio.h>
#include <string.h>

#include "pbxlink/pbxlink.h"

/* Counted in file statics because the record's context stays null; main reads them once Run has
   returned. */
static int exchangeTypeCalls;
static int otherCalls;

static int32_t PBX_CALL GetExchangeType(void *context, char *buffer, int32_t size) {
    (void)context;
    ++exchangeTypeCalls;
    /* The name takes five bytes with its terminating zero, hence size > 4; in a smaller buffer
       nothing is written, yet the answer is still 0. */
    if (size > 4) strcpy(buffer, "CIL2");
    return 0;
}

static int32_t PBX_CALL StopAtOnce(void *context) {
    (void)context;
    return 1;
}

/* Every other callback: a run that stops at once calls none of them. */
static int32_t Other(void *context) {
    (void)context;
    ++otherCalls;
    return 0;
}
/* The record's members differ in signature, so each gets a function of its exact type, with
   PBX_CALL; these drop their arguments and count the call in Other, which is called directly and
   not through the record. */
static int32_t PBX_CALL Command(void *context, CommandRecord *record) {
    (void)record;
    return Other(context);
}
static int32_t PBX_CALL Error(void *context, const char *code, CommandRecord *record) {
    (void)code;
    (void)record;
    return Other(context);
}
static int32_t PBX_CALL Read(void *context, unsigned char *byte) {
    (void)byte;
    return Other(context);
}
static int32_t PBX_CALL Write(void *context, const unsigned char *bytes, int32_t count) {
    (void)bytes;
    (void)count;
    return Other(context);
}
static int32_t PBX_CALL Call(void *context, int32_t kind, const PbxDateTime *receiveTime, const PbxDateTime *callStart,
                             const PbxSpan *callDuration, const char *callingExtension, int32_t pulses, int32_t zero1,
                             int32_t zero2, const char *dialledNumber) {
    (void)kind, (void)receiveTime, (void)callStart, (void)callDuration, (void)callingExtension, (void)pulses;
    (void)zero1, (void)zero2, (void)dialledNumber;
    return Other(context);
}
static int32_t PBX_CALL WakeUp(void *context, const char *code, const PbxDateTime *wakeUpDate,
                               const PbxDateTime *receiveTime, const char *wakeUpExtension,
                               const PbxDateTime *wakeUpDateTime, const char *wakeUpStatus) {
    (void)code, (void)wakeUpDate, (void)receiveTime, (void)wakeUpExtension, (void)wakeUpDateTime, (void)wakeUpStatus;
    return Other(context);
}
static int32_t PBX_CALL Log(void *context, const PbxDateTime *time, const char *text) {
    (void)time;
    (void)text;
    return Other(context);
}
static int32_t PBX_CALL LinkState(void *context, int32_t state) {
    (void)state;
    return Other(context);
}

int main(void) {
    DriverHost host;
    int32_t result;
    /* Sets the members not assigned below, context among them, to zero. */
    memset(&host, 0, sizeof host);
    /* All callbacks are filled in although two are expected to be called: a record with one
       missing makes Run return 0 without a call, and the check on exchangeTypeCalls would then
       fail. */
    host.GetExchangeType = GetExchangeType;
    host.GetNextCommand = Command;
    host.CommandRetry = Command;
    host.CommandDone = Command;
    host.CommandError = Error;
    host.ReadByte = Read;
    host.WriteBytes = Write;
    host.ShouldStop = StopAtOnce;
    host.ReportCall = Call;
    host.ReportWakeUp = WakeUp;
    host.LogMessage = Log;
    host.SetLinkState = LinkState;
    result = Run(&host);
    printf("pbxlink %s: Run %d, GetExchangeType %d, other callbacks %d\n", PBXLINK_VERSION_STRING, (int)result,
           exchangeTypeCalls, otherCalls);
    /* The result alone proves little, since a refused record gives 0 too; one GetExchangeType call
       shows that the run did start, and otherCalls at 0 that it asked for nothing beyond whether
       to stop. */
    return result == 0 && exchangeTypeCalls == 1 && otherCalls == 0 ? 0 : 1;
}

/* Prints the sizes and offsets of the header's records, one a line, in the
 * form the Pascal and C# examples print theirs, so the three can be compared. */
#include <stddef.h>
#include <stdio.h>

#include "pbxlink/pbxlink.h"

/* The # operator turns both arguments into the label, so a printed name cannot drift from the
   field measured. offsetof gives a size_t, whose width varies by platform; the cast makes it fit
   %u. */
#define FIELD(type, field) printf(#type "." #field " %u\n", (unsigned)offsetof(type, field))
#define SIZE(type) printf(#type " size %u\n", (unsigned)sizeof(type))

/* The order of these lines is the order of the output, so a line-by-line comparison needs the same
   order on every side. */
int main(void) {
    /* This record is built of pointers, so its offsets differ between 32-bit and 64-bit builds;
       compare only outputs of the same width. */
    FIELD(DriverHost, context);
    FIELD(DriverHost, GetExchangeType);
    FIELD(DriverHost, GetNextCommand);
    FIELD(DriverHost, CommandRetry);
    FIELD(DriverHost, CommandDone);
    FIELD(DriverHost, CommandError);
    FIELD(DriverHost, ReadByte);
    FIELD(DriverHost, WriteBytes);
    FIELD(DriverHost, ShouldStop);
    FIELD(DriverHost, ReportCall);
    FIELD(DriverHost, ReportWakeUp);
    FIELD(DriverHost, LogMessage);
    FIELD(DriverHost, SetLinkState);
    FIELD(DriverHost, retryInterval);
    FIELD(DriverHost, traceEnabled);
    /* The size shows padding after the last field, which no offset reveals. */
    SIZE(DriverHost);
    FIELD(CommandRecord, pending);
    FIELD(CommandRecord, hostWord4);
    FIELD(CommandRecord, commandCode);
    FIELD(CommandRecord, extension);
    FIELD(CommandRecord, hostText16);
    FIELD(CommandRecord, hostBytes20);
    FIELD(CommandRecord, classCode);
    FIELD(CommandRecord, hostText32);
    FIELD(CommandRecord, hostDateTime36);
    FIELD(CommandRecord, wakeUpTime);
    FIELD(CommandRecord, attemptCount);
    FIELD(CommandRecord, hostWord64);
    FIELD(CommandRecord, lastAttemptTime);
    FIELD(CommandRecord, hostWord80);
    FIELD(CommandRecord, hostText84);
    SIZE(CommandRecord);
    FIELD(PbxDateTime, days);
    FIELD(PbxDateTime, status);
    SIZE(PbxDateTime);
    FIELD(PbxSpan, days);
    FIELD(PbxSpan, status);
    SIZE(PbxSpan);
    return 0;
}

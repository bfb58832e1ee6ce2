/*
 * pbxlink: telephone-exchange link driver, the whole contract with a host.
 *
 * A host loads the library, fills a DriverHost with its settings and
 * callbacks and calls Run on a thread of its own. Run blocks until the run
 * ends and always returns 0. Every callback is made on the thread that called
 * Run, one at a time, never from within another callback, and always with the
 * host's context as its first argument.
 *
 * Several Runs may go at once in one process, each on its own thread with its
 * own DriverHost and its own link: every run keeps its own state (command
 * numbering, exchange variant, trace, silence count). A DriverHost with any
 * NULL callback is refused: Run returns 0 at once, without calling anything.
 *
 * Valid C99 and C++. Every function here uses the cdecl calling convention.
 */
#ifndef PBXLINK_PBXLINK_H
#define PBXLINK_PBXLINK_H

#include <stdint.h>

/* This header's version, which is the library's: the DLL's version resource
 * and the .so's file name carry the same numbers. */
#define PBXLINK_VERSION_MAJOR 1
#define PBXLINK_VERSION_MINOR 0
#define PBXLINK_VERSION_PATCH 0
#define PBXLINK_VERSION_STRING "1.0.0"

#if defined(_WIN32)
#define PBX_CALL __cdecl
#if defined(PBXLINK_BUILDING)
#define PBX_EXPORT __declspec(dllexport)
#else
#define PBX_EXPORT __declspec(dllimport)
#endif
#else
#if defined(__i386__)
#define PBX_CALL __attribute__((cdecl))
#else
#define PBX_CALL
#endif
#define PBX_EXPORT __attribute__((visibility("default")))
#endif

#ifdef __cplusplus
extern "C" {
#endif

/*
 * Local date-time: days since midnight at the start of 30 December 1899 (the
 * fraction is the time of day, 0.5 is noon), then a status, 0 meaning valid.
 * Span: a length in days, then a status. 12 bytes, 4-byte alignment, on every
 * target.
 */
#pragma pack(push, 4)
typedef struct PbxDateTime {
    double days;
    int32_t status;
} PbxDateTime;

typedef struct PbxSpan {
    double days;
    int32_t status;
} PbxSpan;
#pragma pack(pop)

/*
 * Text handle: a zero-terminated text owned by the host. The host keeps the
 * characters valid until it next changes the field or Run returns. The driver
 * never writes, frees or keeps them; a null handle reads as the empty text.
 * Run starts every handle at a static empty text and leaves them so.
 */
typedef const char *PbxText;

/*
 * The run's one command record, owned by Run for the whole run and handed to
 * GetNextCommand, CommandRetry, CommandDone and CommandError. The host places
 * a command by filling commandCode ("63" class, "64" wake-up set, "65"
 * wake-up cancel), extension, classCode or wakeUpTime, attemptCount and
 * setting pending. The driver clears pending when the command is finished,
 * adds 1 to attemptCount at every repeat and writes lastAttemptTime.
 * The host* fields are the host's own; the driver reads none of them.
 */
typedef struct CommandRecord {
    int32_t pending;
    int32_t hostWord4;
    PbxText commandCode;
    PbxText extension;
    PbxText hostText16;
    unsigned char hostBytes20[8]; /* bytes, so the record keeps 4-byte alignment */
    PbxText classCode;
    PbxText hostText32;
    PbxDateTime hostDateTime36;
    PbxDateTime wakeUpTime; /* only its hour and minute are sent */
    int32_t attemptCount;
    int32_t hostWord64;
    PbxDateTime lastAttemptTime;
    int32_t hostWord80;
    PbxText hostText84;
} CommandRecord;

/*
 * Callbacks. Link callbacks (ReadByte, WriteBytes) return 0 when done, -99
 * when the host wants the driver to stop, any other value for a failure (no
 * byte within the host's read time-out, or the bytes were not written).
 * Results marked "ignored" are never looked at. Every pointer the driver
 * passes is valid only until the callback returns; copy what you keep.
 */

/* Called once per run, first of all: write the exchange-type name ("HOTELCIL",
 * "CIL2", "CIL3" or any other) as a zero-terminated text of at most size
 * bytes. The buffer is cleared before the call. Result ignored. */
typedef int32_t(PBX_CALL *PbxGetExchangeType)(void *context, char *buffer, int32_t size);
/* 0: the record now holds a command to send; negative: nothing now;
 * positive: end the run. */
typedef int32_t(PBX_CALL *PbxGetNextCommand)(void *context, CommandRecord *record);
/* A command not acknowledged is attempted again at most this many times,
 * CommandRetry before each, then given up with "0001". */
#define PBXLINK_COMMAND_MOST_REPEATS 5
/* The pending command is about to be attempted again. Result ignored. */
typedef int32_t(PBX_CALL *PbxCommandRetry)(void *context, CommandRecord *record);
/* The command is finished: acknowledged, refused or given up. Result ignored. */
typedef int32_t(PBX_CALL *PbxCommandDone)(void *context, CommandRecord *record);
/* The command failed: "0001" given up after its repeats, "0003" refused.
 * Note the order: the code comes before the record. Result ignored. */
typedef int32_t(PBX_CALL *PbxCommandError)(void *context, const char *code, CommandRecord *record);
/* Read one byte from the exchange into *byte. */
typedef int32_t(PBX_CALL *PbxReadByte)(void *context, unsigned char *byte);
/* Write count bytes to the exchange (the driver always passes 1). */
typedef int32_t(PBX_CALL *PbxWriteBytes)(void *context, const unsigned char *bytes, int32_t count);
/* Nonzero: end the run. */
typedef int32_t(PBX_CALL *PbxShouldStop)(void *context);
/* One call record for charging: kind is always 105; callingExtension is
 * trimmed; dialledNumber has its trailing filler removed; zero1 and zero2
 * are 0. 0: accepted. Nonzero: the driver asks ShouldStop; the record is
 * not offered again. */
typedef int32_t(PBX_CALL *PbxReportCall)(void *context, int32_t kind, const PbxDateTime *receiveTime,
                                          const PbxDateTime *callStart, const PbxSpan *callDuration,
                                          const char *callingExtension, int32_t pulses, int32_t zero1,
                                          int32_t zero2, const char *dialledNumber);
/* One wake-up status report: code "40", "41" or "42"; the extension as
 * received (four characters); status a one-character text (or empty).
 * Result as for PbxReportCall. */
typedef int32_t(PBX_CALL *PbxReportWakeUp)(void *context, const char *code, const PbxDateTime *wakeUpDate,
                                            const PbxDateTime *receiveTime, const char *wakeUpExtension,
                                            const PbxDateTime *wakeUpDateTime, const char *wakeUpStatus);
/* One line for the event log, in Windows-1250, with the local time the
 * driver read for the event. Result ignored. */
typedef int32_t(PBX_CALL *PbxLogMessage)(void *context, const PbxDateTime *time, const char *text);
/* 1: the exchange stopped answering polls; 0: it answers again. Result ignored. */
typedef int32_t(PBX_CALL *PbxSetLinkState)(void *context, int32_t state);

/*
 * The host's record: 34 pointer-sized words, then two 32-bit settings. The
 * reserved words are never read. The host keeps the record valid and in
 * place until Run returns; both settings are read afresh at every use.
 */
typedef struct DriverHost {
    void *context;                      /* word 0: passed back to every callback */
    void *reserved1[2];                 /* words 1-2 */
    PbxGetExchangeType GetExchangeType; /* word 3 */
    void *reserved4[7];                 /* words 4-10 */
    PbxGetNextCommand GetNextCommand;   /* word 11 */
    PbxCommandRetry CommandRetry;       /* word 12 */
    PbxCommandDone CommandDone;         /* word 13 */
    PbxCommandError CommandError;       /* word 14 */
    void *reserved15;                   /* word 15 */
    PbxReadByte ReadByte;               /* word 16 */
    PbxWriteBytes WriteBytes;           /* word 17 */
    PbxShouldStop ShouldStop;           /* word 18 */
    void *reserved19;                   /* word 19 */
    PbxReportCall ReportCall;           /* word 20 */
    void *reserved21;                   /* word 21 */
    PbxReportWakeUp ReportWakeUp;       /* word 22 */
    void *reserved23[4];                /* words 23-26 */
    PbxLogMessage LogMessage;           /* word 27 */
    PbxSetLinkState SetLinkState;       /* word 28 */
    void *reserved29[5];                /* words 29-33 */
    int32_t retryInterval;              /* least seconds between attempts of a pending command */
    int32_t traceEnabled;               /* nonzero: append link traffic to PKT_YYYYMMDD.TXT beside the program;
                                           runs at once share the file, and no line holds two runs' bytes */
} DriverHost;

/* Runs the link until the host asks it to stop; always returns 0. Several
 * Runs at once are supported, each with its own record and link. A record
 * with a NULL callback is refused: Run returns 0 at once, calling nothing. */
PBX_EXPORT int32_t PBX_CALL Run(DriverHost *host);

/* For hosts that find Run by name (dlsym, GetProcAddress). */
typedef int32_t(PBX_CALL *PbxRun)(DriverHost *host);

#ifdef __cplusplus
}
#endif

/* Layout checks: the offsets are a binary contract with separately built hosts. */
#if defined(__cplusplus)
#define PBX_STATIC_ASSERT(cond, msg) static_assert(cond, msg)
#else
/* C99 has no static assertion: a negative array size stops the build. */
#define PBX_ASSERT_JOIN2(a, b) a##b
#define PBX_ASSERT_JOIN(a, b) PBX_ASSERT_JOIN2(a, b)
#define PBX_STATIC_ASSERT(cond, msg) typedef char PBX_ASSERT_JOIN(pbx_layout_check_, __LINE__)[(cond) ? 1 : -1]
#endif
#include <stddef.h>

PBX_STATIC_ASSERT(sizeof(PbxDateTime) == 12, "date-time is 12 bytes");
PBX_STATIC_ASSERT(sizeof(PbxSpan) == 12, "span is 12 bytes");
PBX_STATIC_ASSERT(offsetof(PbxDateTime, status) == 8, "status follows days");

#if UINTPTR_MAX == 0xFFFFFFFFu
PBX_STATIC_ASSERT(offsetof(DriverHost, GetExchangeType) == 12, "word 3");
PBX_STATIC_ASSERT(offsetof(DriverHost, GetNextCommand) == 44, "word 11");
PBX_STATIC_ASSERT(offsetof(DriverHost, CommandRetry) == 48, "word 12");
PBX_STATIC_ASSERT(offsetof(DriverHost, CommandDone) == 52, "word 13");
PBX_STATIC_ASSERT(offsetof(DriverHost, CommandError) == 56, "word 14");
PBX_STATIC_ASSERT(offsetof(DriverHost, ReadByte) == 64, "word 16");
PBX_STATIC_ASSERT(offsetof(DriverHost, WriteBytes) == 68, "word 17");
PBX_STATIC_ASSERT(offsetof(DriverHost, ShouldStop) == 72, "word 18");
PBX_STATIC_ASSERT(offsetof(DriverHost, ReportCall) == 80, "word 20");
PBX_STATIC_ASSERT(offsetof(DriverHost, ReportWakeUp) == 88, "word 22");
PBX_STATIC_ASSERT(offsetof(DriverHost, LogMessage) == 108, "word 27");
PBX_STATIC_ASSERT(offsetof(DriverHost, SetLinkState) == 112, "word 28");
PBX_STATIC_ASSERT(offsetof(DriverHost, retryInterval) == 136, "retryInterval");
PBX_STATIC_ASSERT(offsetof(DriverHost, traceEnabled) == 140, "traceEnabled");
PBX_STATIC_ASSERT(sizeof(DriverHost) == 144, "DriverHost size");
PBX_STATIC_ASSERT(offsetof(CommandRecord, pending) == 0, "pending");
PBX_STATIC_ASSERT(offsetof(CommandRecord, commandCode) == 8, "commandCode");
PBX_STATIC_ASSERT(offsetof(CommandRecord, extension) == 12, "extension");
PBX_STATIC_ASSERT(offsetof(CommandRecord, hostText16) == 16, "host text");
PBX_STATIC_ASSERT(offsetof(CommandRecord, hostBytes20) == 20, "host bytes");
PBX_STATIC_ASSERT(offsetof(CommandRecord, classCode) == 28, "classCode");
PBX_STATIC_ASSERT(offsetof(CommandRecord, hostText32) == 32, "host text");
PBX_STATIC_ASSERT(offsetof(CommandRecord, hostDateTime36) == 36, "host date-time");
PBX_STATIC_ASSERT(offsetof(CommandRecord, wakeUpTime) == 48, "wakeUpTime");
PBX_STATIC_ASSERT(offsetof(CommandRecord, attemptCount) == 60, "attemptCount");
PBX_STATIC_ASSERT(offsetof(CommandRecord, hostWord64) == 64, "host word");
PBX_STATIC_ASSERT(offsetof(CommandRecord, lastAttemptTime) == 68, "lastAttemptTime");
PBX_STATIC_ASSERT(offsetof(CommandRecord, hostWord80) == 80, "host word");
PBX_STATIC_ASSERT(offsetof(CommandRecord, hostText84) == 84, "host text");
PBX_STATIC_ASSERT(sizeof(CommandRecord) == 88, "CommandRecord size");
#else
PBX_STATIC_ASSERT(offsetof(DriverHost, GetExchangeType) == 24, "word 3");
PBX_STATIC_ASSERT(offsetof(DriverHost, GetNextCommand) == 88, "word 11");
PBX_STATIC_ASSERT(offsetof(DriverHost, CommandRetry) == 96, "word 12");
PBX_STATIC_ASSERT(offsetof(DriverHost, CommandDone) == 104, "word 13");
PBX_STATIC_ASSERT(offsetof(DriverHost, CommandError) == 112, "word 14");
PBX_STATIC_ASSERT(offsetof(DriverHost, ReadByte) == 128, "word 16");
PBX_STATIC_ASSERT(offsetof(DriverHost, WriteBytes) == 136, "word 17");
PBX_STATIC_ASSERT(offsetof(DriverHost, ShouldStop) == 144, "word 18");
PBX_STATIC_ASSERT(offsetof(DriverHost, ReportCall) == 160, "word 20");
PBX_STATIC_ASSERT(offsetof(DriverHost, ReportWakeUp) == 176, "word 22");
PBX_STATIC_ASSERT(offsetof(DriverHost, LogMessage) == 216, "word 27");
PBX_STATIC_ASSERT(offsetof(DriverHost, SetLinkState) == 224, "word 28");
PBX_STATIC_ASSERT(offsetof(DriverHost, retryInterval) == 272, "retryInterval");
PBX_STATIC_ASSERT(offsetof(DriverHost, traceEnabled) == 276, "traceEnabled");
PBX_STATIC_ASSERT(sizeof(DriverHost) == 280, "DriverHost size");
PBX_STATIC_ASSERT(offsetof(CommandRecord, pending) == 0, "pending");
PBX_STATIC_ASSERT(offsetof(CommandRecord, commandCode) == 8, "commandCode");
PBX_STATIC_ASSERT(offsetof(CommandRecord, extension) == 16, "extension");
PBX_STATIC_ASSERT(offsetof(CommandRecord, hostText16) == 24, "host text");
PBX_STATIC_ASSERT(offsetof(CommandRecord, hostBytes20) == 32, "host bytes");
PBX_STATIC_ASSERT(offsetof(CommandRecord, classCode) == 40, "classCode");
PBX_STATIC_ASSERT(offsetof(CommandRecord, hostText32) == 48, "host text");
PBX_STATIC_ASSERT(offsetof(CommandRecord, hostDateTime36) == 56, "host date-time");
PBX_STATIC_ASSERT(offsetof(CommandRecord, wakeUpTime) == 68, "wakeUpTime");
PBX_STATIC_ASSERT(offsetof(CommandRecord, attemptCount) == 80, "attemptCount");
PBX_STATIC_ASSERT(offsetof(CommandRecord, hostWord64) == 84, "host word");
PBX_STATIC_ASSERT(offsetof(CommandRecord, lastAttemptTime) == 88, "lastAttemptTime");
PBX_STATIC_ASSERT(offsetof(CommandRecord, hostWord80) == 100, "host word");
PBX_STATIC_ASSERT(offsetof(CommandRecord, hostText84) == 104, "host text");
PBX_STATIC_ASSERT(sizeof(CommandRecord) == 112, "CommandRecord size");
#endif

#endif /* PBXLINK_PBXLINK_H */

/*
 * A small Windows host: loads pbxlink.dll from its own directory by full path,
 * runs the driver on a thread of its own, links it to an exchange (or
 * pbxlink-sim --tcp) over TCP, places a wake-up order and a class change, and
 * stores every call record and wake-up report in a CSV file, flushed to the
 * disk (FlushFileBuffers) before the report's ACK goes out: the ACK is held
 * back until the report is stored, so a crash or a failed store loses
 * nothing (the exchange sends the report again). Once it has stored the
 * calls it was asked to wait for, or after a minute, the main thread asks
 * for the stop, and the run ends without a fault line.
 *
 *   host.exe [--store FILE] [--refuse N] [--crash-at N] [--trace 1] PORT [CALLS [ADDRESS]]
 *
 *   --store FILE  where the reports go (default store.csv); its first line
 *                 names the columns, as pbxlink-sim check-store reads them
 *   --refuse N    the Nth report fails to store, as on a full disk: it is not
 *                 acknowledged, and the run ends
 *   --crash-at N  the process dies inside the callback of the Nth report,
 *                 before storing it
 *   --trace 1     the driver's trace on: PKT_YYYYMMDD.TXT beside host.exe.
 *                 Two links at once: two copies of host.exe and pbxlink.dll
 *                 in two folders, one process each, so each has its own trace
 *
 * Build, from the Windows zip's root (its README.txt has MSVC and CMake too):
 *        i686-w64-mingw32-gcc -std=c99 -O2 -static -I x86/include -o x86/bin/host.exe examples/c-windows/host.c -lws2_32
 *        x86_64-w64-mingw32-gcc -std=c99 -O2 -static -I x64/include -o x64/bin/host.exe examples/c-windows/host.c -lws2_32
 */
#include <winsock2.h>
#include <windows.h>

#include <math.h>
#include <process.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "pbxlink/pbxlink.h"

/* --- Holding back the ACK of a report until the report is stored --- */

/* What was read since the driver last wrote: enough to tell the ACK of a
 * call record ("00") or a wake-up report ("40", "41", "42") from the others. */
typedef struct AckHold {
    int framed;      /* an STX was read */
    char code[2];    /* the two bytes after it */
    int codeLength;
    int held;        /* the ACK is held back, not yet written */
    int stopChecks;  /* ShouldStop calls since it was held */
} AckHold;

static void WatchRead(AckHold *ack, unsigned char byte) {
    if (!ack->framed) {
        if (byte == 0x02) {
            ack->framed = 1;
            ack->codeLength = 0;
        }
    } else if (ack->codeLength < 2) {
        ack->code[ack->codeLength++] = (char)byte;
    }
}

static int IsReportAck(const AckHold *ack, const unsigned char *bytes, int32_t count) {
    if (count != 1 || bytes[0] != 0x06 || !ack->framed || ack->codeLength != 2) return 0;
    if (ack->code[0] == '0') return ack->code[1] == '0';
    return ack->code[0] == '4' && ack->code[1] >= '0' && ack->code[1] <= '2';
}

/* --- The host --- */

typedef struct Host {
    SOCKET link;
    HANDLE store;           /* the CSV file the reports go to */
    volatile LONG stop;     /* set by another thread: end the run */
    volatile LONG linkLost; /* the exchange hung up or the line broke */
    int storeFailed;        /* a report could not be stored: end the run */
    int refuseAt;           /* a test: this report fails to store (0: none) */
    int crashAt;            /* a test: the process dies at this report (0: none) */
    int reports;            /* report callbacks so far */
    AckHold ack;
    int callsWanted;
    volatile LONG calls;
    volatile LONG wakeUpReports;
    int commandsPlaced;
    volatile LONG commandsFinished;
    PbxRun run;
    DriverHost driverHost;
} Host;

static LONG Count(volatile LONG *n) { return InterlockedCompareExchange(n, 0, 0); }
static int IsSet(volatile LONG *flag) { return Count(flag) != 0; }

static int SendAll(Host *host, const unsigned char *bytes, int32_t count) {
    while (count > 0) {
        int n = send(host->link, (const char *)bytes, count, 0);
        if (n <= 0) {
            InterlockedExchange(&host->linkLost, 1);
            return 1;
        }
        bytes += n;
        count -= n;
    }
    return 0;
}

/* As with any lone ACK, a failed write is for the next exchange of bytes to find. */
static void ReleaseAck(Host *host) {
    static const unsigned char ack = 0x06;
    if (!host->ack.held) return;
    host->ack.held = 0;
    SendAll(host, &ack, 1);
}

/* The report could not be stored, or the run ended first: the exchange never
 * hears of it and sends the report again. */
static void DropAck(Host *host) { host->ack.held = 0; }

/* One line, on the disk before this returns: written, then flushed past
 * Windows' own cache. */
static int Store(Host *host, const char *line) {
    DWORD length = (DWORD)strlen(line);
    DWORD written = 0;
    if (host->refuseAt != 0 && host->reports == host->refuseAt) return 0; /* a test: a full disk */
    return WriteFile(host->store, line, length, &written, NULL) && written == length &&
           FlushFileBuffers(host->store);
}

/* The driver's texts are Windows-1250; the console gets UTF-8. */
static void PrintText(const char *prefix, const char *text) {
    WCHAR wide[512];
    char utf8[1024];
    int n = MultiByteToWideChar(1250, 0, text, -1, wide, 512);
    if (n == 0 || WideCharToMultiByte(CP_UTF8, 0, wide, -1, utf8, sizeof utf8, NULL, NULL) == 0) {
        printf("%s(unconvertible text)\n", prefix);
        return;
    }
    printf("%s%s\n", prefix, utf8);
}

/* A date-time as YYYY-MM-DD HH:MM:SS (seconds 0 and cut: YYYY-MM-DD HH:MM),
 * empty when the driver marked it invalid. */
static void DateText(const PbxDateTime *value, int seconds, char *text, size_t size) {
    long long total, day, secondOfDay, z, era, doe, yoe, doy, mp, year, month, dayOfMonth;
    if (value->status != 0) {
        text[0] = '\0';
        return;
    }
    total = llround(value->days * 86400.0);
    day = total >= 0 ? total / 86400 : -((-total + 86399) / 86400);
    secondOfDay = total - day * 86400;
    /* Days since 30 December 1899 to a civil date (H. Hinnant's algorithm). */
    z = day - 25569 + 719468;
    era = (z >= 0 ? z : z - 146096) / 146097;
    doe = z - era * 146097;
    yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    mp = (5 * doy + 2) / 153;
    dayOfMonth = doy - (153 * mp + 2) / 5 + 1;
    month = mp < 10 ? mp + 3 : mp - 9;
    year = yoe + era * 400 + (month <= 2);
    if (seconds)
        snprintf(text, size, "%04lld-%02lld-%02lld %02lld:%02lld:%02lld", year, month, dayOfMonth, secondOfDay / 3600,
                 secondOfDay / 60 % 60, secondOfDay % 60);
    else
        snprintf(text, size, "%04lld-%02lld-%02lld %02lld:%02lld", year, month, dayOfMonth, secondOfDay / 3600,
                 secondOfDay / 60 % 60);
}

/* A CSV field: quoted, inner quotes doubled; what does not fit is cut. */
static void AddField(char *line, size_t size, const char *text, int last) {
    size_t at = strlen(line);
    if (at + 2 >= size) return;
    line[at++] = '"';
    for (; *text != '\0' && at + 4 < size; ++text) {
        if (*text == '"') line[at++] = '"';
        line[at++] = *text;
    }
    line[at++] = '"';
    line[at++] = last ? '\n' : ',';
    line[at] = '\0';
}

static int32_t PBX_CALL GetExchangeType(void *context, char *buffer, int32_t size) {
    (void)context;
    strncpy(buffer, "HOTELCIL", (size_t)size - 1);
    return 0;
}

/* The texts stay valid for the whole run: the record points at them. */
static int32_t PBX_CALL GetNextCommand(void *context, CommandRecord *record) {
    Host *host = (Host *)context;
    ReleaseAck(host);
    if (record->pending) return 0; /* placed again as it stands: a repeat */
    if (host->commandsPlaced == 0) {
        record->commandCode = "64";
        record->extension = "101";
        record->wakeUpTime.days = 7.5 / 24.0; /* 07:30; only hour and minute are sent */
        record->wakeUpTime.status = 0;
    } else if (host->commandsPlaced == 1) {
        record->commandCode = "63";
        record->extension = "102";
        record->classCode = "1";
    } else {
        return -1; /* nothing now; never 0 without a command placed */
    }
    ++host->commandsPlaced;
    record->attemptCount = 0;
    record->pending = 1;
    return 0;
}

static int32_t PBX_CALL CommandRetry(void *context, CommandRecord *record) {
    (void)context;
    printf("retry %s %s\n", record->commandCode, record->extension);
    return 0;
}

static int32_t PBX_CALL CommandDone(void *context, CommandRecord *record) {
    Host *host = (Host *)context;
    InterlockedIncrement(&host->commandsFinished);
    printf("done %s %s\n", record->commandCode, record->extension);
    return 0;
}

static int32_t PBX_CALL CommandError(void *context, const char *code, CommandRecord *record) {
    (void)context;
    printf("error %s %s %s\n", code, record->commandCode, record->extension);
    return 0;
}

static int32_t PBX_CALL ReadByte(void *context, unsigned char *byte) {
    Host *host = (Host *)context;
    int n;
    ReleaseAck(host);
    if (IsSet(&host->stop)) return -99; /* the host's own stop: no fault line */
    n = recv(host->link, (char *)byte, 1, 0);
    if (n == 1) {
        WatchRead(&host->ack, *byte);
        return 0;
    }
    /* A hang-up is a failure, not a stop: ShouldStop then ends the run, and a
     * real host connects again and calls Run anew. */
    if (n == 0 || WSAGetLastError() != WSAETIMEDOUT) InterlockedExchange(&host->linkLost, 1);
    return 1; /* no byte */
}

static int32_t PBX_CALL WriteBytes(void *context, const unsigned char *bytes, int32_t count) {
    Host *host = (Host *)context;
    int hold;
    ReleaseAck(host);
    hold = IsReportAck(&host->ack, bytes, count);
    host->ack.framed = 0;
    if (hold) {
        host->ack.held = 1;
        host->ack.stopChecks = 0;
        return 0;
    }
    /* Once stopping, -99: a poll that can no longer go out is then no fault.
     * Not for the held ACK above: the driver hands its report over anyway. */
    if (IsSet(&host->stop)) return -99;
    return SendAll(host, bytes, count);
}

/* Read by the main thread too. */
static int Finished(Host *host) {
    return Count(&host->calls) >= host->callsWanted && Count(&host->wakeUpReports) >= 1 &&
           Count(&host->commandsFinished) >= 2;
}

static int32_t PBX_CALL ShouldStop(void *context) {
    Host *host = (Host *)context;
    /* The first check after the ACK is the poll's own, before the report is
     * handed over; the next one comes after it, also when no report callback
     * came (a call the driver does not charge). */
    if (host->ack.held && host->ack.stopChecks++ > 0) ReleaseAck(host);
    return IsSet(&host->stop) || IsSet(&host->linkLost) || host->storeFailed;
}

/* A test's crash: the process ends at once, nothing flushed, nothing acknowledged. */
static void CrashIfAsked(Host *host) {
    if (host->crashAt == 0 || host->reports != host->crashAt) return;
    printf("crash at report %d\n", host->reports);
    TerminateProcess(GetCurrentProcess(), 9);
}

/* The line is stored, or the report is given back: never 0 unstored. */
static int32_t StoreReport(Host *host, const char *line) {
    if (!Store(host, line)) {
        DropAck(host);
        host->storeFailed = 1;
        fprintf(stderr, "NOT STORED: %s", line);
        return 1;
    }
    ReleaseAck(host);
    return 0;
}

/* Copy what you keep: the pointers are valid only during the call. */
static int32_t PBX_CALL ReportCall(void *context, int32_t kind, const PbxDateTime *receiveTime,
                                   const PbxDateTime *callStart, const PbxSpan *callDuration,
                                   const char *callingExtension, int32_t pulses, int32_t zero1, int32_t zero2,
                                   const char *dialledNumber) {
    Host *host = (Host *)context;
    char line[512] = "", start[80], number[16];
    double seconds = floor(callDuration->days * 86400.0 + 0.5);
    (void)kind;
    (void)receiveTime;
    (void)zero1;
    (void)zero2;
    ++host->reports;
    CrashIfAsked(host);
    DateText(callStart, 1, start, sizeof start);
    AddField(line, sizeof line, "00", 0);
    AddField(line, sizeof line, callingExtension, 0);
    AddField(line, sizeof line, dialledNumber, 0);
    AddField(line, sizeof line, start, 0);
    snprintf(number, sizeof number, "%.0f", seconds);
    AddField(line, sizeof line, number, 0);
    snprintf(number, sizeof number, "%d", (int)pulses);
    AddField(line, sizeof line, number, 0);
    AddField(line, sizeof line, "", 0);
    AddField(line, sizeof line, "", 1);
    if (StoreReport(host, line) != 0) return 1;
    InterlockedIncrement(&host->calls);
    printf("call %s %s %d %.0f\n", callingExtension, dialledNumber, (int)pulses, seconds);
    return 0;
}

static int32_t PBX_CALL ReportWakeUp(void *context, const char *code, const PbxDateTime *wakeUpDate,
                                     const PbxDateTime *receiveTime, const char *wakeUpExtension,
                                     const PbxDateTime *wakeUpDateTime, const char *wakeUpStatus) {
    Host *host = (Host *)context;
    char line[256] = "", when[80];
    (void)wakeUpDate;
    (void)receiveTime;
    ++host->reports;
    CrashIfAsked(host);
    DateText(wakeUpDateTime, 0, when, sizeof when);
    AddField(line, sizeof line, code, 0);
    AddField(line, sizeof line, wakeUpExtension, 0);
    AddField(line, sizeof line, "", 0);
    AddField(line, sizeof line, "", 0);
    AddField(line, sizeof line, "", 0);
    AddField(line, sizeof line, "", 0);
    AddField(line, sizeof line, when, 0);
    AddField(line, sizeof line, wakeUpStatus, 1);
    if (StoreReport(host, line) != 0) return 1;
    InterlockedIncrement(&host->wakeUpReports);
    printf("wake-up %s %s %s\n", code, wakeUpExtension, wakeUpStatus);
    return 0;
}

/* Not a release point: it comes between the ACK and the report callback. */
static int32_t PBX_CALL LogMessage(void *context, const PbxDateTime *time, const char *text) {
    (void)context;
    (void)time;
    PrintText("log ", text);
    return 0;
}

/* Not a release point either. */
static int32_t PBX_CALL SetLinkState(void *context, int32_t state) {
    (void)context;
    printf("link %s\n", state ? "silent" : "answering");
    return 0;
}

static unsigned __stdcall RunThread(void *argument) {
    Host *host = (Host *)argument;
    host->run(&host->driverHost);
    return 0;
}

/* pbxlink.dll beside this program, never one found by a search. */
static int LibraryPath(char *path, DWORD size) {
    DWORD n = GetModuleFileNameA(NULL, path, size);
    char *cut;
    if (n == 0 || n >= size) return 0;
    cut = strrchr(path, '\\');
    if (cut == NULL || (size_t)(cut + 1 - path) + sizeof "pbxlink.dll" > size) return 0;
    strcpy(cut + 1, "pbxlink.dll");
    return 1;
}

/* Appends to the store, with the header line when the file is new. */
static HANDLE OpenStore(const char *path) {
    static const char header[] = "kind,extension,number,start,duration,pulses,wake_up,status\n";
    HANDLE file = CreateFileA(path, FILE_APPEND_DATA, FILE_SHARE_READ, NULL, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, NULL);
    LARGE_INTEGER size;
    DWORD written;
    if (file == INVALID_HANDLE_VALUE) return file;
    if (!GetFileSizeEx(file, &size) ||
        (size.QuadPart == 0 && (!WriteFile(file, header, sizeof header - 1, &written, NULL) ||
                                !FlushFileBuffers(file)))) {
        CloseHandle(file);
        return INVALID_HANDLE_VALUE;
    }
    return file;
}

/* The Nth report, N from 1. */
static int ReportNumber(const char *text, int *number) {
    char *end;
    long n = strtol(text, &end, 10);
    if (*text == '\0' || *end != '\0' || n < 1 || n > 1000000) return 0;
    *number = (int)n;
    return 1;
}

int main(int argc, char **argv) {
    static Host host; /* zeroed; outlives the run thread */
    WSADATA wsa;
    struct sockaddr_in address;
    DWORD timeout = 1000; /* how long ReadByte waits for a byte */
    const char *storePath = "store.csv";
    char path[MAX_PATH];
    HMODULE library;
    HANDLE thread;
    int arg = 1;
    int trace = 0;
    DWORD waited;

    for (; arg + 1 < argc && strncmp(argv[arg], "--", 2) == 0; arg += 2) {
        if (strcmp(argv[arg], "--store") == 0) {
            storePath = argv[arg + 1];
        } else if (!(strcmp(argv[arg], "--refuse") == 0 && ReportNumber(argv[arg + 1], &host.refuseAt)) &&
                   !(strcmp(argv[arg], "--crash-at") == 0 && ReportNumber(argv[arg + 1], &host.crashAt)) &&
                   !(strcmp(argv[arg], "--trace") == 0 && ReportNumber(argv[arg + 1], &trace))) {
            fprintf(stderr, "%s %s: wanted --store FILE, --refuse N, --crash-at N (N from 1) or --trace 1\n",
                    argv[arg], argv[arg + 1]);
            return 2;
        }
    }
    if (arg >= argc) {
        fprintf(stderr, "usage: %s [--store FILE] [--refuse N] [--crash-at N] [--trace 1] PORT [CALLS [ADDRESS]]\n",
                argv[0]);
        return 2;
    }
    setvbuf(stdout, NULL, _IONBF, 0);
    host.callsWanted = arg + 1 < argc ? atoi(argv[arg + 1]) : 1;

    if (!LibraryPath(path, sizeof path)) {
        fprintf(stderr, "cannot tell this program's directory\n");
        return 1;
    }
    library = LoadLibraryA(path);
    if (library == NULL) {
        fprintf(stderr, "cannot load %s (error %lu)\n", path, (unsigned long)GetLastError());
        return 1;
    }
    host.run = (PbxRun)(void (*)(void))GetProcAddress(library, "Run");
    if (host.run == NULL) {
        fprintf(stderr, "%s has no Run\n", path);
        return 1;
    }
    host.store = OpenStore(storePath);
    if (host.store == INVALID_HANDLE_VALUE) {
        fprintf(stderr, "cannot open the store %s (error %lu)\n", storePath, (unsigned long)GetLastError());
        return 1;
    }

    if (WSAStartup(MAKEWORD(2, 2), &wsa) != 0) return 1;
    host.link = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    memset(&address, 0, sizeof address);
    address.sin_family = AF_INET;
    address.sin_port = htons((u_short)atoi(argv[arg]));
    address.sin_addr.s_addr = inet_addr(arg + 2 < argc ? argv[arg + 2] : "127.0.0.1");
    if (host.link == INVALID_SOCKET || connect(host.link, (struct sockaddr *)&address, sizeof address) != 0) {
        fprintf(stderr, "cannot connect to port %s (error %d)\n", argv[arg], WSAGetLastError());
        return 1;
    }
    setsockopt(host.link, SOL_SOCKET, SO_RCVTIMEO, (const char *)&timeout, sizeof timeout);

    memset(&host.driverHost, 0, sizeof host.driverHost); /* the reserved words too */
    host.driverHost.context = &host;
    host.driverHost.GetExchangeType = GetExchangeType;
    host.driverHost.GetNextCommand = GetNextCommand;
    host.driverHost.CommandRetry = CommandRetry;
    host.driverHost.CommandDone = CommandDone;
    host.driverHost.CommandError = CommandError;
    host.driverHost.ReadByte = ReadByte;
    host.driverHost.WriteBytes = WriteBytes;
    host.driverHost.ShouldStop = ShouldStop;
    host.driverHost.ReportCall = ReportCall;
    host.driverHost.ReportWakeUp = ReportWakeUp;
    host.driverHost.LogMessage = LogMessage;
    host.driverHost.SetLinkState = SetLinkState;
    host.driverHost.retryInterval = 5;
    host.driverHost.traceEnabled = trace;

    thread = (HANDLE)_beginthreadex(NULL, 0, RunThread, &host, 0, NULL);
    if (thread == NULL) {
        fprintf(stderr, "cannot start the driver's thread\n");
        return 1;
    }
    /* This thread stays free, as a host's message loop would. */
    for (waited = 0; waited < 60000 && !Finished(&host); waited += 100)
        if (WaitForSingleObject(thread, 100) == WAIT_OBJECT_0) break;
    /* The stop: the flag first; ReadByte and WriteBytes then answer -99, so the
     * run ends without a fault line, within ReadByte's time-out. Only a read
     * that still waits after that is woken by shutting the socket down, which
     * also loses a held ACK, so not at once. */
    InterlockedExchange(&host.stop, 1);
    if (WaitForSingleObject(thread, 3000) == WAIT_TIMEOUT) {
        shutdown(host.link, SD_BOTH);
        WaitForSingleObject(thread, INFINITE);
    }
    CloseHandle(thread);
    DropAck(&host); /* held for a report never handed over: the exchange sends it again */

    if (IsSet(&host.linkLost) && !Finished(&host)) printf("the link was lost; a real host connects again\n");
    if (host.storeFailed) printf("a report was not stored; it was not acknowledged, so the exchange sends it again\n");
    printf("run ended: %ld calls, %ld wake-up reports, %ld commands finished\n", (long)host.calls,
           (long)host.wakeUpReports, (long)host.commandsFinished);
    closesocket(host.link);
    CloseHandle(host.store);
    WSACleanup();
    FreeLibrary(library);
    return Finished(&host) ? 0 : 1;
}

/*
 * A small Windows host: loads pbxlink.dll from its own directory by full path,
 * runs the driver on a thread of its own, links it to an exchange (or
 * pbxlink-sim --tcp) over TCP, places a wake-up order and a class change, and
 * prints every call it is given. It stops once it has seen the call records it
 * was asked to wait for, or after a minute.
 *
 *   host.exe PORT [CALLS [ADDRESS]]
 *
 * Build: i686-w64-mingw32-gcc -static -o host32.exe host.c -I include -lws2_32
 *        x86_64-w64-mingw32-gcc -static -o host64.exe host.c -I include -lws2_32
 */
#include <winsock2.h>
#include <windows.h>

#include <process.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "pbxlink/pbxlink.h"

typedef struct Host {
    SOCKET link;
    volatile LONG stop;     /* set by another thread: end the run */
    volatile LONG linkLost; /* the exchange hung up or the line broke */
    int callsWanted;
    int calls;
    int wakeUpReports;
    int commandsPlaced;
    int commandsFinished;
    PbxRun run;
    DriverHost driverHost;
} Host;

static int IsSet(volatile LONG *flag) { return InterlockedCompareExchange(flag, 0, 0) != 0; }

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

static int32_t PBX_CALL GetExchangeType(void *context, char *buffer, int32_t size) {
    (void)context;
    strncpy(buffer, "HOTELCIL", (size_t)size - 1);
    return 0;
}

/* The texts stay valid for the whole run: the record points at them. */
static int32_t PBX_CALL GetNextCommand(void *context, CommandRecord *record) {
    Host *host = (Host *)context;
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
    ++host->commandsFinished;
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
    int n = recv(host->link, (char *)byte, 1, 0);
    if (n == 1) return 0;
    /* A hang-up is a failure, not a stop: ShouldStop then ends the run, and a
     * real host connects again and calls Run anew. */
    if (n == 0 || WSAGetLastError() != WSAETIMEDOUT) InterlockedExchange(&host->linkLost, 1);
    return 1; /* no byte */
}

static int32_t PBX_CALL WriteBytes(void *context, const unsigned char *bytes, int32_t count) {
    Host *host = (Host *)context;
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

static int Finished(const Host *host) {
    return host->calls >= host->callsWanted && host->wakeUpReports >= 1 && host->commandsFinished >= 2;
}

static int32_t PBX_CALL ShouldStop(void *context) {
    Host *host = (Host *)context;
    return IsSet(&host->stop) || IsSet(&host->linkLost) || Finished(host);
}

/* Copy what you keep: the pointers are valid only during the call. */
static int32_t PBX_CALL ReportCall(void *context, int32_t kind, const PbxDateTime *receiveTime,
                                   const PbxDateTime *callStart, const PbxSpan *callDuration,
                                   const char *callingExtension, int32_t pulses, int32_t zero1, int32_t zero2,
                                   const char *dialledNumber) {
    Host *host = (Host *)context;
    (void)kind;
    (void)receiveTime;
    (void)callStart;
    (void)zero1;
    (void)zero2;
    ++host->calls;
    printf("call %s %s %d %.0f\n", callingExtension, dialledNumber, (int)pulses, callDuration->days * 86400.0);
    return 0;
}

static int32_t PBX_CALL ReportWakeUp(void *context, const char *code, const PbxDateTime *wakeUpDate,
                                     const PbxDateTime *receiveTime, const char *wakeUpExtension,
                                     const PbxDateTime *wakeUpDateTime, const char *wakeUpStatus) {
    Host *host = (Host *)context;
    (void)wakeUpDate;
    (void)receiveTime;
    (void)wakeUpDateTime;
    ++host->wakeUpReports;
    printf("wake-up %s %s %s\n", code, wakeUpExtension, wakeUpStatus);
    return 0;
}

static int32_t PBX_CALL LogMessage(void *context, const PbxDateTime *time, const char *text) {
    (void)context;
    (void)time;
    PrintText("log ", text);
    return 0;
}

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

int main(int argc, char **argv) {
    static Host host; /* zeroed; outlives the run thread */
    WSADATA wsa;
    struct sockaddr_in address;
    DWORD timeout = 1000; /* how long ReadByte waits for a byte */
    char path[MAX_PATH];
    HMODULE library;
    HANDLE thread;

    if (argc < 2) {
        fprintf(stderr, "usage: %s PORT [CALLS [ADDRESS]]\n", argv[0]);
        return 2;
    }
    setvbuf(stdout, NULL, _IONBF, 0);
    host.callsWanted = argc > 2 ? atoi(argv[2]) : 1;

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

    if (WSAStartup(MAKEWORD(2, 2), &wsa) != 0) return 1;
    host.link = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    memset(&address, 0, sizeof address);
    address.sin_family = AF_INET;
    address.sin_port = htons((u_short)atoi(argv[1]));
    address.sin_addr.s_addr = inet_addr(argc > 3 ? argv[3] : "127.0.0.1");
    if (host.link == INVALID_SOCKET || connect(host.link, (struct sockaddr *)&address, sizeof address) != 0) {
        fprintf(stderr, "cannot connect to port %s (error %d)\n", argv[1], WSAGetLastError());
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
    host.driverHost.traceEnabled = 0;

    thread = (HANDLE)_beginthreadex(NULL, 0, RunThread, &host, 0, NULL);
    if (thread == NULL) {
        fprintf(stderr, "cannot start the driver's thread\n");
        return 1;
    }
    /* This thread stays free, as a host's message loop would. */
    if (WaitForSingleObject(thread, 60000) == WAIT_TIMEOUT) {
        InterlockedExchange(&host.stop, 1);
        shutdown(host.link, SD_BOTH); /* a ReadByte waiting in recv returns at once */
        WaitForSingleObject(thread, INFINITE);
    }
    CloseHandle(thread);

    if (IsSet(&host.linkLost) && !Finished(&host)) printf("the link was lost; a real host connects again\n");
    printf("run ended: %d calls, %d wake-up reports, %d commands finished\n", host.calls, host.wakeUpReports,
           host.commandsFinished);
    closesocket(host.link);
    WSACleanup();
    FreeLibrary(library);
    return Finished(&host) ? 0 : 1;
}

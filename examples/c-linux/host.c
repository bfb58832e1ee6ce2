/*
 * A small Linux host: loads libpbxlink.so.1 by its full path, runs the driver
 * on a thread of its own, links it to an exchange (or pbxlink-sim --tcp) over
 * TCP, places a wake-up order and a class change, and prints every call it is
 * given, storing each call record and wake-up report in a CSV file, synced
 * to the disk. It holds back the ACK of each report until the report is
 * stored, so that a crash or a failed store cannot lose one. Once it has
 * stored the calls it was asked to wait for, or after a minute, the main
 * thread asks for the stop, and the run ends without a fault line.
 *
 *   host [--store FILE] [--refuse N] [--crash-at N] PORT [CALLS [LIBRARY]]
 *
 *   --store FILE  where the reports go (default store.csv), its first line
 *                 naming the columns as pbxlink-sim check-store reads them
 *   --refuse N    the Nth report fails to store, as on a full disk: it is not
 *                 acknowledged, and the run ends
 *   --crash-at N  the process dies inside the callback of the Nth report
 *   LIBRARY       libpbxlink.so.1 beside the program by default
 *
 * Build: cc -std=c11 -O2 -I include -o host examples/c-linux/host.c -ldl -lpthread -lm
 *        (-m32 for the 32-bit library)
 */
#define _POSIX_C_SOURCE 200809L
#define _XOPEN_SOURCE 700

#include <arpa/inet.h>
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <iconv.h>
#include <libgen.h>
#include <limits.h>
#include <math.h>
#include <netinet/in.h>
#include <pthread.h>
#include <signal.h>
#include <stdatomic.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <time.h>
#include <unistd.h>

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
    int link;
    atomic_int stop;      /* set by another thread: end the run */
    atomic_int linkLost;  /* the exchange hung up or the line broke */
    atomic_int runEnded;
    int store;            /* the CSV file the reports go to */
    int storeFailed;      /* a report could not be stored: end the run */
    int refuseAt;         /* a test: this report fails to store (0: none) */
    int crashAt;          /* a test: the process dies at this report (0: none) */
    int reports;          /* report callbacks so far */
    AckHold ack;
    iconv_t toUtf8;
    int callsWanted;
    atomic_int calls;     /* read by the main thread too */
    atomic_int wakeUpReports;
    int commandsPlaced;
    atomic_int commandsFinished;
    PbxRun run;
    DriverHost driverHost;
} Host;

static int SendAll(Host *host, const unsigned char *bytes, int32_t count) {
    while (count > 0) {
        /* MSG_NOSIGNAL: a peer that has gone gives EPIPE, not a SIGPIPE that ends the process. */
        ssize_t n = send(host->link, bytes, (size_t)count, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            atomic_store(&host->linkLost, 1);
            return 1;
        }
        bytes += n;
        count -= (int32_t)n;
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

/* The driver's texts are Windows-1250; the console gets UTF-8. */
static void PrintText(Host *host, const char *prefix, const char *text) {
    char utf8[4096];
    char *in = (char *)text;
    char *out = utf8;
    size_t inLeft = strlen(text);
    size_t outLeft = sizeof utf8 - 1;
    iconv(host->toUtf8, NULL, NULL, NULL, NULL);
    if (iconv(host->toUtf8, &in, &inLeft, &out, &outLeft) == (size_t)-1) {
        printf("%s(unconvertible text)\n", prefix);
        return;
    }
    *out = '\0';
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
    snprintf(buffer, (size_t)size, "%s", "HOTELCIL");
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
    atomic_fetch_add(&host->commandsFinished, 1);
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
    ssize_t n;
    ReleaseAck(host);
    if (atomic_load(&host->stop)) return -99; /* the host's own stop: no fault line */
    n = recv(host->link, byte, 1, 0);
    if (n == 1) {
        WatchRead(&host->ack, *byte);
        return 0;
    }
    /* A hang-up is a failure, not a stop: ShouldStop then ends the run, and a
     * real host connects again and calls Run anew. */
    if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) atomic_store(&host->linkLost, 1);
    return 1;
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
    if (atomic_load(&host->stop)) return -99;
    return SendAll(host, bytes, count);
}

/* Read by the main thread too. */
static int Finished(Host *host) {
    return atomic_load(&host->calls) >= host->callsWanted && atomic_load(&host->wakeUpReports) >= 1 &&
           atomic_load(&host->commandsFinished) >= 2;
}

static int32_t PBX_CALL ShouldStop(void *context) {
    Host *host = (Host *)context;
    /* The first check after the ACK is the poll's own, before the report is
     * handed over; the next one comes after it, also when no report callback
     * came (a call the driver does not charge). */
    if (host->ack.held && host->ack.stopChecks++ > 0) ReleaseAck(host);
    return atomic_load(&host->stop) || atomic_load(&host->linkLost) || host->storeFailed;
}

/* One line, on the disk before this returns: written, then synced. */
static int Store(Host *host, const char *line) {
    size_t length = strlen(line);
    if (host->refuseAt != 0 && host->reports == host->refuseAt) return 0; /* a test: a full disk */
    return write(host->store, line, length) == (ssize_t)length && fsync(host->store) == 0;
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

/* A test's crash: the process ends at once, nothing flushed, nothing acknowledged. */
static void CrashIfAsked(Host *host) {
    if (host->crashAt == 0 || host->reports != host->crashAt) return;
    printf("crash at report %d\n", host->reports);
    fflush(stdout);
    kill(getpid(), SIGKILL);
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
    atomic_fetch_add(&host->calls, 1);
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
    atomic_fetch_add(&host->wakeUpReports, 1);
    printf("wake-up %s %s %s\n", code, wakeUpExtension, wakeUpStatus);
    return 0;
}

/* Not a release point: it comes between the ACK and the report callback. */
static int32_t PBX_CALL LogMessage(void *context, const PbxDateTime *time, const char *text) {
    (void)time;
    PrintText((Host *)context, "log ", text);
    return 0;
}

/* Not a release point either. */
static int32_t PBX_CALL SetLinkState(void *context, int32_t state) {
    (void)context;
    printf("link %s\n", state ? "silent" : "answering");
    return 0;
}

static void *RunThread(void *argument) {
    Host *host = (Host *)argument;
    host->run(&host->driverHost);
    atomic_store(&host->runEnded, 1);
    return NULL;
}

/* The library beside the program, as an absolute path: dlopen then searches nothing. */
static int LibraryPath(const char *given, char *path) {
    char here[PATH_MAX];
    char beside[PATH_MAX + 32];
    ssize_t n;
    if (given != NULL) return realpath(given, path) != NULL;
    n = readlink("/proc/self/exe", here, sizeof here - 1);
    if (n <= 0) return 0;
    here[n] = '\0';
    snprintf(beside, sizeof beside, "%s/libpbxlink.so.1", dirname(here));
    return realpath(beside, path) != NULL;
}

/* Appends to the store, with the header line when the file is new. */
static int OpenStore(const char *path) {
    static const char header[] = "kind,extension,number,start,duration,pulses,wake_up,status\n";
    int file = open(path, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (file < 0) return file;
    if (lseek(file, 0, SEEK_END) == 0 &&
        (write(file, header, sizeof header - 1) != (ssize_t)(sizeof header - 1) || fsync(file) != 0)) {
        close(file);
        return -1;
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
    char path[PATH_MAX];
    void *library;
    struct sockaddr_in address;
    struct timeval timeout = {1, 0}; /* how long ReadByte waits for a byte */
    pthread_t thread;
    time_t deadline;
    const char *storePath = "store.csv";

    while (argc > 2 && strncmp(argv[1], "--", 2) == 0) {
        if (strcmp(argv[1], "--store") == 0) {
            storePath = argv[2];
        } else if (!(strcmp(argv[1], "--refuse") == 0 && ReportNumber(argv[2], &host.refuseAt)) &&
                   !(strcmp(argv[1], "--crash-at") == 0 && ReportNumber(argv[2], &host.crashAt))) {
            fprintf(stderr, "%s %s: wanted --store FILE, --refuse N or --crash-at N (N from 1)\n", argv[1], argv[2]);
            return 2;
        }
        argc -= 2;
        argv += 2;
    }
    if (argc < 2) {
        fprintf(stderr, "usage: host [--store FILE] [--refuse N] [--crash-at N] PORT [CALLS [LIBRARY]]\n");
        return 2;
    }
    setvbuf(stdout, NULL, _IOLBF, 0);
    host.callsWanted = argc > 2 ? atoi(argv[2]) : 1;

    if (!LibraryPath(argc > 3 ? argv[3] : NULL, path)) {
        fprintf(stderr, "cannot find the library: %s\n", argc > 3 ? argv[3] : "libpbxlink.so.1 beside the program");
        return 1;
    }
    library = dlopen(path, RTLD_NOW | RTLD_LOCAL);
    if (library == NULL) {
        fprintf(stderr, "cannot load %s: %s\n", path, dlerror());
        return 1;
    }
    *(void **)(&host.run) = dlsym(library, "Run"); /* the POSIX way to a function pointer */
    if (host.run == NULL) {
        fprintf(stderr, "%s has no Run\n", path);
        return 1;
    }
    host.store = OpenStore(storePath);
    if (host.store < 0) {
        fprintf(stderr, "cannot open the store %s: %s\n", storePath, strerror(errno));
        return 1;
    }
    host.toUtf8 = iconv_open("UTF-8", "WINDOWS-1250");
    if (host.toUtf8 == (iconv_t)-1) {
        fprintf(stderr, "no Windows-1250 conversion\n");
        return 1;
    }

    host.link = socket(AF_INET, SOCK_STREAM, 0);
    memset(&address, 0, sizeof address);
    address.sin_family = AF_INET;
    address.sin_port = htons((uint16_t)atoi(argv[1]));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (host.link < 0 || connect(host.link, (struct sockaddr *)&address, sizeof address) != 0) {
        fprintf(stderr, "cannot connect to port %s: %s\n", argv[1], strerror(errno));
        return 1;
    }
    setsockopt(host.link, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);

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

    if (pthread_create(&thread, NULL, RunThread, &host) != 0) {
        fprintf(stderr, "cannot start the driver's thread\n");
        return 1;
    }
    /* This thread stays free, as a host's main loop would. */
    deadline = time(NULL) + 60;
    while (!atomic_load(&host.runEnded) && !Finished(&host) && time(NULL) < deadline) {
        struct timespec pause = {0, 100 * 1000 * 1000};
        nanosleep(&pause, NULL);
    }
    /* The stop: the flag first; ReadByte and WriteBytes then answer -99, so the
     * run ends without a fault line, within ReadByte's time-out. Only a read
     * that still waits after that is woken by shutting the socket down, which
     * also loses a held ACK, so not at once. */
    atomic_store(&host.stop, 1);
    deadline = time(NULL) + 3;
    while (!atomic_load(&host.runEnded) && time(NULL) < deadline) {
        struct timespec pause = {0, 20 * 1000 * 1000};
        nanosleep(&pause, NULL);
    }
    if (!atomic_load(&host.runEnded)) shutdown(host.link, SHUT_RDWR);
    pthread_join(thread, NULL);
    DropAck(&host); /* held for a report never handed over: the exchange sends it again */

    if (atomic_load(&host.linkLost) && !Finished(&host)) printf("the link was lost; a real host connects again\n");
    if (host.storeFailed) printf("a report was not stored; it was not acknowledged, so the exchange sends it again\n");
    printf("run ended: %d calls, %d wake-up reports, %d commands finished\n", atomic_load(&host.calls),
           atomic_load(&host.wakeUpReports), atomic_load(&host.commandsFinished));
    close(host.link);
    close(host.store);
    iconv_close(host.toUtf8);
    dlclose(library);
    return Finished(&host) ? 0 : 1;
}

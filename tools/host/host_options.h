// The command line of pbxlink-host.
#pragma once

#include <string>
#include <vector>

#include "csv_export.h"
#include "desk_options.h"
#include "host_session.h"
#include "serial_link.h"
#include "tcp_link.h"

namespace pbxhost {

enum class LinkKind { kSimulate, kSerial, kTcp };

struct SimulatorChoice {
    unsigned seed = 1;
    bool faults = false;          // the simulator's line faults, played now and then
    bool wakeUpAtOnce = false;    // answer a wake-up order at once, not at its time
    int callsAtStart = 1;
    int callEveryMs = 5000;       // 0: no further calls
    bool verbose = false;         // print the simulator's account of every exchange
};

struct RunOptions {
    std::string library;
    std::string database = "pbxlink-host.db";
    LinkKind link = LinkKind::kSimulate;
    SerialSettings serial;
    TcpSettings tcp;
    SimulatorChoice simulator;
    SessionSettings session;
    std::vector<std::string> commandFiles;  // "-" is standard input
    int durationSeconds = 0;                // 0: until a signal
    int keepDays = 0;                       // 0: the log and traces are kept
    std::vector<std::string> onLinkDown;    // a program and its arguments; empty: none
    std::vector<std::string> onLinkUp;
    DeskOptions http;                       // the front desk, when asked for
};

struct ExportOptions {
    std::string database = "pbxlink-host.db";
    ExportFilter filter;
    std::string output;  // empty: standard output
};

struct QueueOptions {
    std::string database = "pbxlink-host.db";
    std::string order;  // the order's words, as a command line
};

struct StatusOptions {
    std::string database = "pbxlink-host.db";
    bool json = false;
};

struct BackupOptions {
    std::string database = "pbxlink-host.db";
    std::string output;
};

struct BillOptions {
    std::string database = "pbxlink-host.db";
    std::string extension;
    std::string from, to;  // YYYY-MM-DD, both included
    bool csv = false;
    std::string output;    // empty: standard output
};

enum class Mode { kRun, kExport, kQueue, kStatus, kBackup, kBill, kHelp, kVersion };

struct Command {
    Mode mode = Mode::kRun;
    RunOptions run;
    ExportOptions exportOptions;
    QueueOptions queue;
    StatusOptions status;
    BackupOptions backup;
    BillOptions bill;
};

// False with a message for a bad command line. "--config FILE" reads
// "name = value" lines of long options first; the command line wins.
bool ParseArguments(const std::vector<std::string>& args, Command& command, std::string& error);
std::string Usage();

}  // namespace pbxhost

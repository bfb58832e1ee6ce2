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
    DeskOptions http;                       // the front desk, when asked for
};

struct ExportOptions {
    std::string database = "pbxlink-host.db";
    ExportFilter filter;
    std::string output;  // empty: standard output
};

enum class Mode { kRun, kExport, kHelp };

struct Command {
    Mode mode = Mode::kRun;
    RunOptions run;
    ExportOptions exportOptions;
};

// False with a message for a bad command line.
bool ParseArguments(const std::vector<std::string>& args, Command& command, std::string& error);
std::string Usage();

}  // namespace pbxhost

// The command line of pbxlink-host.
#pragma once

#include <string>
#include <vector>

#include "common/room_list.h"
#include "central/central_commands.h"
#include "central/central_options.h"
#include "link/serial_link.h"
#include "link/simulator_choice.h"
#include "link/tcp_link.h"
#include "session/host_session.h"
#include "station/csv_export.h"
#include "web/texts/desk_language.h"
#include "web/desk_options.h"

namespace pbxhost {

enum class LinkKind { kSimulate, kSerial, kTcp };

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
    std::string traceDirectory;             // the host's own trace; empty: none
    int keepDays = 0;                       // 0: the log and traces are kept
    std::vector<std::string> onLinkDown;    // a program and its arguments; empty: none
    std::vector<std::string> onLinkUp;
    DeskOptions http;                       // the front desk, when asked for
    DeskLanguage deskLanguage = DeskLanguage::kEnglish;
    std::string hotelName, hotelAddress;    // on the desk's printed bills
    std::vector<std::pair<std::string, std::string>> classNames;  // code, name: the desk's class list
    RoomList rooms;                         // empty: any room
    CentralOptions central;                 // the chain's central database, when set
};

struct ExportOptions {
    std::string database = "pbxlink-host.db";
    ExportFilter filter;
    std::string output;  // empty: standard output
    bool xlsx = false;   // an Excel workbook instead of CSV
    DeskLanguage language = DeskLanguage::kEnglish;  // the workbook's words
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

struct RestoreOptions {
    std::string database = "pbxlink-host.db";
    std::string from;  // a backup
};

// The stored log lines, for a person: in UTF-8, oldest first.
struct LogOptions {
    std::string database = "pbxlink-host.db";
    std::string since;  // YYYY-MM-DD or YYYY-MM-DD HH:MM:SS; empty: all
    std::string grep;   // only lines holding this text
    bool follow = false;
};

struct BillOptions {
    std::string database = "pbxlink-host.db";
    std::string extension;
    std::string from, to;  // YYYY-MM-DD, both included
    std::string month;     // YYYY-MM: from and to are its first and last day
    bool csv = false;
    bool xlsx = false;     // an Excel workbook
    DeskLanguage language = DeskLanguage::kEnglish;  // the workbook's words
    std::string output;    // empty: standard output
};

enum class Mode { kRun, kExport, kQueue, kStatus, kBackup, kRestore, kBill, kLog, kCentralInit, kChainReport, kHelp, kVersion };

struct Command {
    Mode mode = Mode::kRun;
    std::string config;  // the settings file, read before the command line
    std::string note;    // for standard error before the command runs: which settings file was taken unasked
    RunOptions run;
    ExportOptions exportOptions;
    QueueOptions queue;
    StatusOptions status;
    BackupOptions backup;
    BillOptions bill;
    RestoreOptions restore;
    LogOptions log;
    CentralInitOptions centralInit;
    ChainReportOptions chainReport;
};

// The package's settings file, which a command given neither --config nor
// --database reads when it exists.
constexpr const char* kPackagedSettings = "/etc/pbxlink/pbxlink-host.conf";

// False with a message for a bad command line. "--config FILE" reads
// "name = value" lines of long options first; the command line wins.
bool ParseArguments(const std::vector<std::string>& args, Command& command, std::string& error,
                    const std::string& packagedSettings = kPackagedSettings);
std::string Usage();
// "pbxlink-host VERSION" and a line end.
std::string VersionText();

}  // namespace pbxhost

// The command line of pbxlink-sim: where to serve and the model's settings.
#pragma once

#include <string>
#include <vector>

#include "exchange_model.h"

namespace pbxsim {

struct ServeOptions {
    bool tcp = false;  // else a pseudo-terminal
    int port = 0;      // 0: any free port, printed
    std::string bind = "127.0.0.1";
    bool quiet = false;
    double exitAfterSeconds = 0;  // 0: run until a signal
    std::vector<std::string> reportCodes;  // queued at the start
    std::vector<std::string> replayFiles;  // trace files to play instead of the model
    std::string ledgerCsv;  // where the ledger goes as CSV at the end; empty: nowhere
};

struct ParsedCommandLine {
    SimSettings settings;
    ServeOptions serve;
    bool help = false;
    bool version = false;
    std::string error;  // empty when the line was good
};

ParsedCommandLine ParseCommandLine(const std::vector<std::string>& args);

// The text of --help.
std::string UsageText();
// "pbxlink-sim VERSION" and a line end.
std::string VersionText();

}  // namespace pbxsim

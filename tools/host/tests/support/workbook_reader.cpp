#include "support/workbook_reader.h"

#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>

namespace pbxhost::testing {
namespace {

// Debian's Python, where python3-openpyxl is, unless the setting names another.
std::string Python() {
    const char* set = std::getenv("PBXLINK_PYTHON");
    return set && *set ? set : "/usr/bin/python3";
}

bool Run(const std::string& command, std::string& out) {
    std::FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) return false;
    char piece[65536];
    size_t n;
    while ((n = std::fread(piece, 1, sizeof piece, pipe)) > 0) out.append(piece, n);
    const int status = pclose(pipe);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace

std::string WorkbookReaderMissing() {
    std::string out;
    if (Run(Python() + " -c 'import openpyxl' 2>&1", out)) return "";
    return "no openpyxl for " + Python() + " (install Debian's python3-openpyxl, or set PBXLINK_PYTHON): " + out;
}

nlohmann::json ReadWorkbook(const std::string& path, std::string& error) {
    std::string out;
    if (!Run(Python() + " " PBXLINK_SOURCE_DIR "/tools/host/tests/support/read_workbook.py '" + path + "' 2>&1", out)) {
        error = out;
        return nlohmann::json::value_t::discarded;
    }
    return nlohmann::json::parse(out, nullptr, false);
}

}  // namespace pbxhost::testing

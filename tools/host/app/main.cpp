// pbxlink-host: the reference host of the pbxlink driver.
#include <atomic>
#include <cstdio>
#include <string>
#include <vector>

#include "app/desk_start.h"
#include "app/exit_status.h"
#include "app/guest_file.h"
#include "app/heap.h"
#include "app/host_options.h"
#include "app/restore.h"
#include "app/run_host.h"
#include "app/show_log.h"
#include "app/stop_signals.h"
#include "app/subcommands.h"
#include "app/workbook_output.h"
#include "common/console.h"
#include "station/csv_export.h"
#include "store/connection.h"

namespace {

// Writes the calls as CSV, or hands over to the workbook writer when xlsx is set. Messages go to
// standard error because standard output may be carrying the records. The result is the exit
// status: 0, or 1 after any failure seen here.
int Export(const pbxhost::ExportOptions& options) {
    if (options.xlsx)
        return pbxhost::WriteWorkbookOutput("export", options.database, options.filter, options.language, options.output);
    std::FILE* out = stdout;
    if (!options.output.empty()) {
        std::string error;
        // Opened before the database is read, so a path that can't be written ends the export
        // before any record is fetched.
        out = pbxhost::OpenGuestFile(options.output, error);
        if (out == nullptr) {
            std::fprintf(stderr, "pbxlink-host export: %s\n", error.c_str());
            return 1;
        }
    }
    long rows = 0;
    std::string error;
    if (pbxhost::OnReadOnlyMedia(options.database))
        std::fprintf(stderr, "pbxlink-host export: %s is on read-only media: read as a frozen copy\n",
                     options.database.c_str());
    const bool ok = pbxhost::ExportCalls(options.database, options.filter, out, rows, error);
    // The order of the tests matters: fclose runs even when the export failed, so the file is
    // always closed. Buffered data may reach the disk only here, so a full disk can show up now;
    // it is reported only if ok, leaving an earlier error to the message below.
    if (out != stdout && std::fclose(out) != 0 && ok) {
        std::perror(options.output.c_str());
        return 1;
    }
    if (!ok) {
        std::fprintf(stderr, "pbxlink-host export: %s\n", error.c_str());
        return 1;
    }
    std::fprintf(stderr, "pbxlink-host export: %ld call record(s)\n", rows);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    pbxhost::SetUpHeap();
    std::vector<std::string> args(argv + 1, argv + argc);
    pbxhost::Command command;
    std::string error;
    if (!pbxhost::ParseArguments(args, command, error)) {
        std::fprintf(stderr, "pbxlink-host: %s\n", error.c_str());
        return pbxhost::kExitBadSettings;
    }
    if (!command.note.empty()) std::fprintf(stderr, "%s\n", command.note.c_str());
    switch (command.mode) {
        case pbxhost::Mode::kHelp: std::fputs(pbxhost::Usage().c_str(), stdout); return 0;
        case pbxhost::Mode::kVersion: std::fputs(pbxhost::VersionText().c_str(), stdout); return 0;
        case pbxhost::Mode::kExport: return Export(command.exportOptions);
        case pbxhost::Mode::kQueue: return pbxhost::QueueOrderLine(command.queue);
        case pbxhost::Mode::kStatus: return pbxhost::ShowStatus(command.status);
        case pbxhost::Mode::kBackup: return pbxhost::MakeBackup(command.backup);
        case pbxhost::Mode::kBill: return pbxhost::PrintBill(command.bill);
        case pbxhost::Mode::kRestore: return pbxhost::RestoreDatabase(command.restore);
        case pbxhost::Mode::kLog: return pbxhost::ShowLog(command.log);
        case pbxhost::Mode::kCentralInit: return pbxhost::CentralInit(command.centralInit);
        case pbxhost::Mode::kChainReport: return pbxhost::ChainReport(command.chainReport);
        // The one mode that goes on past the switch. A new Mode without a case would also fall
        // through to here and start the host.
        case pbxhost::Mode::kRun: break;
    }
    // Static, so the flag outlives main's own variables for a signal that arrives late.
    static std::atomic<bool> stop{false};
    pbxhost::StopOnSignals(stop);
    pbxhost::Console console;
    // Handed to the hooks by reference, as a unique_ptr can't be copied; it must outlive RunHost,
    // and is destroyed before the console.
    std::unique_ptr<pbxhost::FrontDesk> desk;
    return pbxhost::RunHost(command.run, console, stop, pbxhost::FrontDeskHooks(command.run, desk));
}

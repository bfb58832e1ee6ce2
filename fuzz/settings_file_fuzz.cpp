// The host's settings file (--config) as any file may hold it, read into the
// options of each command: it is taken or refused with a message that names
// the file, never anything else. The first byte picks the command.
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "app/host_options.h"

namespace {

[[noreturn]] void Fail(const char* what, const std::string& detail) {
    std::fprintf(stderr, "check failed: %s: %s\n", what, detail.c_str());
    std::abort();
}

// The file lives in memory; the reader opens it by name as it would any file.
const std::string& SettingsPath(int& fd) {
    static int file = memfd_create("pbxlink-settings", 0);
    static const std::string path = "/proc/self/fd/" + std::to_string(file);
    if (file < 0) Fail("memfd_create", "no file for the input");
    fd = file;
    return path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    // Mostly the run, which takes every setting; the others take the database alone.
    static const char* const kCommands[] = {"run", "run", "run", "export", "status", "backup", "bill", "queue"};
    const std::string command = kCommands[data[0] % (sizeof kCommands / sizeof kCommands[0])];
    int fd = -1;
    const std::string& path = SettingsPath(fd);
    if (ftruncate(fd, 0) != 0 || pwrite(fd, data + 1, size - 1, 0) != static_cast<ssize_t>(size - 1))
        Fail("write", "the input could not be put in its file");

    std::vector<std::string> args{command};
    if (command == "queue") args.insert(args.end(), {"wake", "101", "06:30"});
    if (command == "backup") args.insert(args.end(), {"--output", "copy.db"});
    if (command == "bill") args.insert(args.end(), {"--extension", "101", "--from", "2024-03-01", "--to", "2024-03-31"});
    std::vector<std::string> withFile = args;
    withFile.insert(withFile.end(), {"--config", path});
    pbxhost::Command parsed;
    std::string error;
    if (!pbxhost::ParseArguments(withFile, parsed, error)) {
        if (error.empty()) Fail("refused without a message", command);
        // Refused for what the file holds: the message says where.
        pbxhost::Command plain;
        std::string unused;
        if (pbxhost::ParseArguments(args, plain, unused) && error.find(path) == std::string::npos)
            Fail("a settings file refused without naming it", error);
        return 0;
    }
    args = withFile;
    // The command line wins over the file.
    std::vector<std::string> again = args;
    again.insert(again.end(), {"--database", "given.db"});
    pbxhost::Command overridden;
    if (!pbxhost::ParseArguments(again, overridden, error)) return 0;  // the command may take no --database
    const std::string& database = command == "run" ? overridden.run.database
                                  : command == "export" ? overridden.exportOptions.database
                                  : command == "status" ? overridden.status.database
                                  : command == "backup" ? overridden.backup.database
                                  : command == "bill" ? overridden.bill.database : overridden.queue.database;
    if (database != "given.db") Fail("the file won over the command line", command + ": " + database);
    return 0;
}

#include "support/program_support.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

extern char** environ;

namespace pbxhost::testing {

std::vector<std::string> HostOn(int port, const std::string& db) {
    return {"--tcp", "127.0.0.1:" + std::to_string(port), "--database", db, "--read-timeout", "300",
            "--retry-first", "100", "--retry-longest", "200"};
}

pid_t StartProgram(const std::vector<std::string>& args, const std::string& in, const std::string& out,
                   const std::string& err, const std::string& program) {
    posix_spawn_file_actions_t files;
    posix_spawn_file_actions_init(&files);
    posix_spawn_file_actions_addopen(&files, 0, in.c_str(), O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&files, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&files, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    std::vector<std::string> all{program};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv;
    // These pointers lead into the strings of all, so that vector must be complete before the loop
    // and outlive the spawn.
    for (auto& a : all) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = -1;
    if (posix_spawn(&pid, program.c_str(), &files, nullptr, argv.data(), environ) != 0) pid = -1;
    posix_spawn_file_actions_destroy(&files);
    return pid;
}

int WaitProgram(pid_t pid, int seconds) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    int status = 0;
    // With WNOHANG the call returns 0 while the process still runs. The result is the raw wait
    // status, which RunProgram turns into an exit code.
    while (waitpid(pid, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > until) {
            kill(pid, SIGKILL);
            // Waits again after the kill, so that no zombie process is left.
            waitpid(pid, &status, 0);
            ADD_FAILURE() << "the program did not end";
            return -1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return status;
}

int RunProgram(const std::vector<std::string>& args, const ScratchDir& dir, std::string& out, std::string& err) {
    const pid_t pid = StartProgram(args, "/dev/null", dir.Path("out.txt"), dir.Path("err.txt"));
    if (pid < 0) return -1;
    const int status = WaitProgram(pid, 60);
    out = ReadFile(dir.Path("out.txt"));
    err = ReadFile(dir.Path("err.txt"));
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

bool WaitUntil(int seconds, const std::function<bool()>& check) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    // The check comes before the clock, so it runs at least once even with a limit of 0 seconds.
    while (!check()) {
        if (std::chrono::steady_clock::now() > until) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

}  // namespace pbxhost::testing

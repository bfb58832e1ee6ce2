/*
 * Runs and watches the programs that the tests need from outside. A test finds a program, starts
 * it as a Process with its output going to files, polls those files until an expected line
 * appears, then signals it and waits for its exit status. pid_ ties the Process methods together:
 * it is positive only while there is a child not yet reaped, and each method checks it before
 * acting.
 */
#include "web/desk_process.h"

#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <regex>
#include <thread>

#include "support/host_test_support.h"

extern char** environ;

namespace pbxhost::testing {

Process::Process(const std::vector<std::string>& argv, const std::string& out, const std::string& err) {
    posix_spawn_file_actions_t files;
    posix_spawn_file_actions_init(&files);
    posix_spawn_file_actions_addopen(&files, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&files, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&files, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // The spawn call wants writable char pointers ending in a null. They point into this copy,
    // which must stay unchanged until the call returns.
    std::vector<std::string> copy = argv;
    std::vector<char*> args;
    for (auto& a : copy) args.push_back(a.data());
    args.push_back(nullptr);
    // The program is not looked up in the PATH, so argv must not be empty and must start with a
    // usable path.
    if (posix_spawn(&pid_, copy[0].c_str(), &files, nullptr, args.data(), environ) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&files);
}

Process::~Process() {
    if (pid_ > 0) {
        // SIGKILL cannot be ignored, so the waitpid that reaps the child does not hang on a
        // stubborn program.
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
    }
}

int Process::Wait(int seconds) {
    if (pid_ <= 0) return -1;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    int status = 0;
    // With WNOHANG the result is 0 while the child still runs, which lets the loop watch the
    // deadline.
    while (waitpid(pid_, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > until) {
            kill(pid_, SIGKILL);
            waitpid(pid_, &status, 0);
            pid_ = -1;
            return -1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    // Once reaped, the process number may be given to another process; clearing it keeps Signal
    // and the destructor from hitting that one.
    pid_ = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

void Process::Signal(int signal) {
    if (pid_ > 0) kill(pid_, signal);
}

std::string FindProgram(const char* setting, const std::vector<std::string>& names) {
    // A setting that is given but cannot be executed yields an empty result, with no fallback to
    // the PATH.
    if (const char* given = std::getenv(setting); given != nullptr && *given != '\0')
        return access(given, X_OK) == 0 ? given : "";
    const char* path = std::getenv("PATH");
    std::string dirs = path ? path : "/usr/bin:/bin";
    for (const std::string& name : names) {
        size_t at = 0;
        while (at <= dirs.size()) {
            size_t end = dirs.find(':', at);
            if (end == std::string::npos) end = dirs.size();
            const std::string candidate = dirs.substr(at, end - at) + "/" + name;
            // Empty PATH entries, as in "/usr/bin::/bin", are passed over by end > at.
            if (end > at && access(candidate.c_str(), X_OK) == 0) return candidate;
            at = end + 1;
        }
    }
    return "";
}

int FreePort() {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    int port = 0;
    // Binding to port 0 makes the system choose, and getsockname tells which port it was. A
    // failure leaves 0.
    if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
        getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size) == 0)
        port = ntohs(address.sin_port);
    close(fd);
    return port;
}

std::string AwaitInFile(const std::string& path, const std::string& pattern, int seconds) {
    const std::regex re(pattern);
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (std::chrono::steady_clock::now() < until) {
        // The whole file is read afresh each round, so a match may span text written at different
        // times.
        const std::string text = ReadFile(path);
        std::smatch m;
        if (std::regex_search(text, m, re)) return m.size() > 1 ? m[1].str() : m[0].str();
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return "";
}

}  // namespace pbxhost::testing

// Programs the desk's tests start: the host, chromedriver.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace pbxhost::testing {

class Process {
public:
    // Output goes to the files; standard input is /dev/null.
    Process(const std::vector<std::string>& argv, const std::string& out, const std::string& err);
    ~Process();  // kills it if it still runs
    Process(const Process&) = delete;
    Process& operator=(const Process&) = delete;

    bool started() const { return pid_ > 0; }
    pid_t pid() const { return pid_; }
    // The exit status, or -1 when it had to be killed after seconds.
    int Wait(int seconds);
    void Signal(int signal);

private:
    pid_t pid_ = -1;
};

// The program's full path: the setting (an environment variable) or the PATH.
std::string FindProgram(const char* setting, const std::vector<std::string>& names);

// A TCP port of 127.0.0.1 that was free a moment ago.
int FreePort();

// Waits until the file holds text matching the pattern; the first group, or empty.
std::string AwaitInFile(const std::string& path, const std::string& pattern, int seconds);

}  // namespace pbxhost::testing

// A tool started as a user starts it: a child process whose standard output
// and standard error are read back through pipes.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

namespace simtest {

// Both pipes are read by the one poll loop in ReadSome, so the child cannot get stuck on a full
// error pipe while only its output is awaited. An object owns its process and descriptors, hence
// no copies.
class ChildProcess {
public:
    using Clock = std::chrono::steady_clock;

    ChildProcess(const std::string& program, const std::vector<std::string>& args, const std::string& directory = "") {
        int out[2], err[2];
        if (pipe(out) != 0) return;
        if (pipe(err) != 0) {
            close(out[0]);
            close(out[1]);
            return;
        }
        pid_ = fork();
        if (pid_ == 0) {
            dup2(out[1], STDOUT_FILENO);
            dup2(err[1], STDERR_FILENO);
            // The copies made by dup2 stay open; the originals would otherwise be passed on
            // through execv.
            for (int fd : {out[0], out[1], err[0], err[1]}) close(fd);
            // _exit leaves without flushing stdio buffers inherited from the parent, which would
            // print their contents twice.
            if (!directory.empty() && chdir(directory.c_str()) != 0) _exit(126);
            // execv wants pointers to writable text and a null at the end. The strings must not
            // change once their addresses are taken.
            std::vector<std::string> copies = args;
            std::string command = program;
            std::vector<char*> argv{command.data()};
            for (std::string& a : copies) argv.push_back(a.data());
            argv.push_back(nullptr);
            execv(command.c_str(), argv.data());
            _exit(127);
        }
        // While the parent held a write end, reading would never come to the end of the pipe.
        close(out[1]);
        close(err[1]);
        out_ = out[0];
        err_ = err[0];
    }
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    ~ChildProcess() {
        // Once Wait has collected the child, its number may belong to another process, so it must
        // not be signalled again.
        if (pid_ > 0 && !waited_) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
        if (out_ >= 0) close(out_);
        if (err_ >= 0) close(err_);
    }

    // The first line of standard output, waiting at most timeoutMs.
    std::string FirstLine(int timeoutMs) {
        // Empty when no full line came in time or the output ended first. What was read stays in
        // out_text_, so Output still has it.
        const auto until = Clock::now() + std::chrono::milliseconds(timeoutMs);
        while (out_text_.find('\n') == std::string::npos && Clock::now() < until && ReadSome(50)) {
        }
        const size_t end = out_text_.find('\n');
        return end == std::string::npos ? std::string() : out_text_.substr(0, end);
    }

    // Waits for the end (SIGKILL after timeoutMs); the exit status, -1 when killed.
    int Wait(int timeoutMs = 60000) {
        const auto until = Clock::now() + std::chrono::milliseconds(timeoutMs);
        while (ReadSome(100) && Clock::now() < until) {
        }
        if (Clock::now() >= until) kill(pid_, SIGKILL);
        // Collects what is still in the pipes after a kill; when both have already ended, it stops
        // at once.
        while (ReadSome(100)) {
        }
        int status = 0;
        waitpid(pid_, &status, 0);
        waited_ = true;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    // SIGTERM, then the rest of the output; the exit status.
    int Terminate() {
        kill(pid_, SIGTERM);
        return Wait(15000);
    }

    const std::string& Output() const { return out_text_; }
    const std::string& Errors() const { return err_text_; }

private:
    // false once both pipes are at their end.
    bool ReadSome(int timeoutMs) {
        // poll skips negative descriptors, so a pipe already closed keeps its place in the array
        // without being reported.
        pollfd p[2] = {{out_, POLLIN, 0}, {err_, POLLIN, 0}};
        if (out_ < 0 && err_ < 0) return false;
        // Nothing within the time is not the end, so the caller may try again.
        if (poll(p, 2, timeoutMs) <= 0) return true;
        for (int i = 0; i < 2; ++i) {
            // A pipe whose writer is gone may report POLLHUP alone; read then returns 0 and the
            // pipe is closed below.
            if (!(p[i].revents & (POLLIN | POLLHUP))) continue;
            char buffer[8192];
            const ssize_t got = read(p[i].fd, buffer, sizeof buffer);
            int& fd = i == 0 ? out_ : err_;
            if (got <= 0) {
                close(fd);
                fd = -1;
                continue;
            }
            (i == 0 ? out_text_ : err_text_).append(buffer, static_cast<size_t>(got));
        }
        return out_ >= 0 || err_ >= 0;
    }

    pid_t pid_ = -1;
    int out_ = -1;
    int err_ = -1;
    bool waited_ = false;
    std::string out_text_;
    std::string err_text_;
};

}  // namespace simtest

/*
 * Turns link events into runs of the operator's commands. Raise, on the caller's thread, picks the
 * command for the event's side, builds its environment from the snapshot and queues both as a job.
 * Loop, on the one worker thread, takes the jobs in order and has RunOne start each and wait for
 * it. mutex_ guards the queue and the finishing marks and is held only for short looks at them,
 * not while a command is waited for.
 */
#include "station/alert_program.h"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <chrono>
#include <cstring>
#include <sstream>

extern char** environ;

namespace pbxhost {

// Blanks at the ends or in a row give no empty words, so a text of blanks alone yields an empty
// list, which AlertPrograms takes as no command.
std::vector<std::string> SplitProgramLine(const std::string& text) {
    std::istringstream in(text);
    std::vector<std::string> words;
    for (std::string word; in >> word;) words.push_back(word);
    return words;
}

AlertPrograms::AlertPrograms(std::vector<std::string> onDown, std::vector<std::string> onUp, Console& console,
                             int timeLimitMs)
    : onDown_(std::move(onDown)), onUp_(std::move(onUp)), console_(console), timeLimitMs_(timeLimitMs) {
    // Started in the body, when every member Loop uses is ready. With no command on either side
    // there is no thread, and Raise queues nothing.
    if (!onDown_.empty() || !onUp_.empty()) thread_ = std::thread([this] { Loop(); });
}

AlertPrograms::~AlertPrograms() { Finish(); }

void AlertPrograms::Raise(LinkEvent event, const LiveSnapshot& now) {
    const bool down = IsLinkDown(event);
    const auto& argv = down ? onDown_ : onUp_;
    if (argv.empty()) return;
    Job job;
    job.argv = argv;
    const char* ours[] = {"PBXLINK_EVENT=", "PBXLINK_LINK=", "PBXLINK_STATE=", "PBXLINK_TIME=", "PBXLINK_DETAIL="};
    for (char** e = environ; e != nullptr && *e != nullptr; ++e) {
        bool replaced = false;
        // The '=' is part of the compared name, so a variable that merely begins like one of ours
        // is kept.
        for (const char* name : ours) replaced = replaced || std::strncmp(*e, name, std::strlen(name)) == 0;
        if (!replaced) job.environment.emplace_back(*e);
    }
    job.environment.push_back(std::string("PBXLINK_EVENT=") + LinkEventName(event));
    job.environment.push_back(std::string("PBXLINK_LINK=") + (down ? "down" : "up"));
    job.environment.push_back(std::string("PBXLINK_STATE=") + LinkConditionName(now.link));
    job.environment.push_back("PBXLINK_TIME=" + now.linkSince);
    job.environment.push_back("PBXLINK_DETAIL=" + now.linkDetail);
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (finishing_) return;
        jobs_.push_back(std::move(job));
    }
    wake_.notify_one();
}

void AlertPrograms::Finish() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Only the first call sets the mark; a second one, such as the destructor's, must not
        // lengthen the five seconds that RunOne counts from it and that all jobs still queued
        // share.
        if (!finishing_) finishingSince_ = std::chrono::steady_clock::now();
        finishing_ = true;
    }
    wake_.notify_one();
    if (thread_.joinable()) thread_.join();
}

void AlertPrograms::Loop() {
    for (;;) {
        Job job;
        {
            std::unique_lock<std::mutex> lock(mutex_);
            wake_.wait(lock, [this] { return finishing_ || !jobs_.empty(); });
            // An empty queue here means finishing_ is set; jobs still waiting are run before the
            // thread ends.
            if (jobs_.empty()) return;
            job = std::move(jobs_.front());
            jobs_.pop_front();
        }
        RunOne(job);
    }
}

void AlertPrograms::RunOne(const Job& job) {
    std::vector<char*> argv, envp;
    // posix_spawnp takes pointers to writable text, hence the copies; they must stay unchanged
    // until it has been called.
    std::vector<std::string> args = job.argv, environment = job.environment;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    for (auto& e : environment) envp.push_back(e.data());
    envp.push_back(nullptr);
    pid_t pid = -1;
    const int failed = posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), envp.data());
    if (failed != 0) {
        console_.Problem("host: cannot run the alert command " + job.argv[0] + ": " + std::strerror(failed));
        return;
    }
    using Clock = std::chrono::steady_clock;
    const auto limit = Clock::now() + std::chrono::milliseconds(timeLimitMs_);
    int status = 0;
    for (;;) {
        // WNOHANG gives 0 while the command runs, so the loop can look at both limits about every
        // 20 ms; a blocking wait would see neither.
        const pid_t done = waitpid(pid, &status, WNOHANG);
        if (done == pid) break;
        if (done < 0) return;
        bool leave;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            leave = finishing_ && Clock::now() >= finishingSince_ + std::chrono::seconds(5);
        }
        if (leave) {
            console_.Problem("host: the alert command " + job.argv[0] + " is still running; the host ends anyway");
            return;
        }
        if (Clock::now() >= limit) {
            kill(pid, SIGKILL);
            // Reaps the killed child, which would otherwise stay as a zombie.
            waitpid(pid, &status, 0);
            console_.Problem("host: the alert command " + job.argv[0] + " took too long and was ended");
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    if (WIFEXITED(status) && WEXITSTATUS(status) != 0) {
        console_.Problem("host: the alert command " + job.argv[0] + " ended with status " +
                         std::to_string(WEXITSTATUS(status)));
    } else if (WIFSIGNALED(status)) {
        console_.Problem("host: the alert command " + job.argv[0] + " was ended by signal " +
                         std::to_string(WTERMSIG(status)));
    }
}

}  // namespace pbxhost

/*
 * Moves records from the local outbox to the central database on a thread of its own. Loop calls
 * SendOne, which connects and claims the station's name if needed, reads a batch, sends it and
 * marks it sent only after the central commit. Failures go through Failed, which reports them and
 * waits with a growing delay before Loop tries again. Wake and Stop come from other threads and
 * share only the two flags under mutex_ with the loop.
 */
#include "central/forwarder.h"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstring>
#include <vector>

extern char** environ;

namespace pbxhost {
namespace {

// The delay doubles from the first wait to the longest: 250 ms, 500 ms, 1 s and so on to 32 s,
// then 60 s, where 64 s would exceed the limit.
constexpr std::chrono::milliseconds kFirstWait{250};
constexpr std::chrono::milliseconds kLongestWait{60000};
constexpr std::chrono::milliseconds kLookEvery{1000};

}  // namespace

Forwarder::Forwarder(CentralOptions options, std::string password, std::string localId, Console& console)
    : options_(std::move(options)),
      localId_(std::move(localId)),
      console_(console),
      link_(options_.conninfo, std::move(password)) {}

Forwarder::~Forwarder() { Stop(); }

// The outbox is opened before the thread starts, since the loop uses it without checking.
bool Forwarder::Start(const std::string& database, std::string& error) {
    outbox_ = Outbox::Open(database, error);
    if (!outbox_) return false;
    thread_ = std::thread([this] { Loop(); });
    return true;
}

// The flag remembers a wake-up that comes while the loop is busy and not yet waiting; a
// notification alone would be lost.
void Forwarder::Wake() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        woken_ = true;
    }
    wake_.notify_one();
}

// Can be called again, as the destructor does, because a joined thread is no longer joinable. A
// batch under way is finished first. The alert command is reaped if it has ended but is not waited
// for.
void Forwarder::Stop() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_one();
    if (thread_.joinable()) thread_.join();
    if (alertPid_ > 0) waitpid(alertPid_, nullptr, WNOHANG);
}

// Returns false when stopping. The condition leaves out woken_, so new records do not cut a
// back-off short.
bool Forwarder::Sleep(std::chrono::milliseconds most) {
    std::unique_lock<std::mutex> lock(mutex_);
    wake_.wait_for(lock, most, [this] { return stopping_; });
    return !stopping_;
}

void Forwarder::Failed(const std::string& text, bool unreachable) {
    std::string ignored;
    outbox_->NoteError(text, ignored);
    // One line for each new trouble, not one for each try.
    if (text != lastProblem_) console_.Problem("central: " + text);
    lastProblem_ = text;
    troubled_ = true;
    WaitAfterFailure(unreachable);
}

void Forwarder::WaitAfterFailure(bool unreachable) {
    backoff_ = backoff_.count() == 0 ? kFirstWait : std::min(backoff_ * 2, kLongestWait);
    const auto until = std::chrono::steady_clock::now() + backoff_;
    // A server that did not answer is looked for every second, so that the
    // station is back within about two seconds of it.
    while (std::chrono::steady_clock::now() < until) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
        // Sleeping in slices of at most a second keeps the backlog check running during a long
        // back-off.
        if (!Sleep(std::min(left, kLookEvery))) return;
        CheckBacklogAlert();
        if (unreachable && link_.ServerAnswers()) return;
    }
}

void Forwarder::CheckBacklogAlert() {
    // Collects a finished alert command so that no zombie stays; alertPid_ above 0 means that one
    // is still out.
    if (alertPid_ > 0 && waitpid(alertPid_, nullptr, WNOHANG) == alertPid_) alertPid_ = -1;
    if (options_.alertAfterSeconds <= 0) return;
    // A count of the waiting entries, so not after every batch of a drain.
    const auto now = std::chrono::steady_clock::now();
    if (now < nextAlertLook_) return;
    nextAlertLook_ = now + std::chrono::seconds(1);
    OutboxSummary summary;
    std::string error;
    if (!outbox_->Summary(summary, error)) return;
    const int64_t ageSeconds = summary.oldestQueuedMs ? (NowMs() - *summary.oldestQueuedMs) / 1000 : 0;
    const bool late = summary.waiting > 0 && ageSeconds >= options_.alertAfterSeconds;
    if (!late) {
        // Once the backlog is gone, a later one may raise the alert again.
        alerted_ = false;
        return;
    }
    if (alerted_) return;
    alerted_ = true;
    console_.Problem("central: " + std::to_string(summary.waiting) + " record(s) waiting, the oldest for " +
                     std::to_string(ageSeconds) + " s");
    // While an earlier command still runs, the console line is the only alert; a second process is
    // not started.
    if (options_.onBacklog.empty() || alertPid_ > 0) return;
    std::vector<std::string> env;
    for (char** e = environ; *e != nullptr; ++e) env.emplace_back(*e);
    env.push_back("PBXLINK_EVENT=central-backlog");
    env.push_back("PBXLINK_BACKLOG=" + std::to_string(summary.waiting));
    env.push_back("PBXLINK_OLDEST_SECONDS=" + std::to_string(ageSeconds));
    // posix_spawnp wants writable strings, hence the copy. argv and envp point into args and env,
    // so neither vector may change from here to the call.
    std::vector<std::string> args = options_.onBacklog;
    std::vector<char*> argv, envp;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    // The error comes back as the return value and not in errno.
    const int failed = posix_spawnp(&alertPid_, argv[0], nullptr, nullptr, argv.data(), envp.data());
    if (failed != 0) {
        alertPid_ = -1;
        console_.Problem("central: cannot run the alert command " + args[0] + ": " + std::strerror(failed));
    }
}

// False means that the failure was reported and the wait is already over. True with sentSome false
// means that the outbox was empty.
bool Forwarder::SendOne(bool& sentSome) {
    sentSome = false;
    std::string error;
    if (!link_.connected()) {
        if (!link_.Connect(error)) {
            Failed("cannot reach the central database: " + error, true);
            return false;
        }
        // Claimed on each new connection, which also sets stationId_ for Send. After a refusal the
        // link is dropped, so the next try connects and claims afresh.
        switch (link_.ClaimStation(options_.stationId, localId_, stationId_, error)) {
            case Claim::kClaimed: break;
            case Claim::kRefused:
                link_.Drop();
                Failed("refused: " + error, false);
                return false;
            case Claim::kFailed:
                link_.Drop();
                Failed("the station's row cannot be read: " + error, false);
                return false;
        }
        console_.Line("central: connected as station '" + options_.stationId + "'");
    }
    OutboxBatch batch;
    if (!outbox_->Next(options_.batchSize, batch, error)) {
        Failed("the outbox cannot be read: " + error, false);
        return false;
    }
    if (batch.size() == 0) return true;
    if (!link_.Send(batch, stationId_, error)) {
        // Send drops a lost connection, so connected() tells a refused batch from a server that
        // went away; only the latter is probed during the wait.
        Failed("a batch of " + std::to_string(batch.size()) + " was not stored: " + error, !link_.connected());
        return false;
    }
    // Committed there: a failure to mark it here sends it again, harmlessly.
    if (!outbox_->MarkSent(batch, error)) {
        Failed("the outbox cannot be marked: " + error, false);
        return false;
    }
    sentSome = true;
    // Only a batch stored and marked resets the delay; merely connecting does not.
    backoff_ = std::chrono::milliseconds(0);
    if (troubled_) console_.Line("central: forwarding again");
    troubled_ = false;
    lastProblem_.clear();
    return true;
}

void Forwarder::Loop() {
    for (;;) {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (stopping_) return;
            // Cleared before the outbox is read. A record stored during SendOne sets it again, and
            // the wait below then returns at once.
            woken_ = false;
        }
        bool sentSome = false;
        const bool ok = SendOne(sentSome);
        CheckBacklogAlert();
        // After a failure the waiting is done, and after a batch more may be queued, so both go
        // round again.
        if (!ok || sentSome) continue;
        // Nothing waits: sleep until a record is stored.
        std::unique_lock<std::mutex> lock(mutex_);
        wake_.wait(lock, [this] { return woken_ || stopping_; });
    }
}

}  // namespace pbxhost

/*
 * Gives a fuzz target a desk over a database in a fresh temporary directory. The constructor makes
 * the directory and opens the store, AddCall puts rows into it, and Desk builds the answering
 * object on that same store. A set-up step that fails aborts the process.
 */
#include "fuzz_desk.h"

#include <stdlib.h>
#include <unistd.h>

#include <cstdio>

using namespace pbxhost;

namespace {

[[noreturn]] void Fail(const char* what, const std::string& why) {
    std::fprintf(stderr, "the desk's fixture: %s %s\n", what, why.c_str());
    std::abort();
}

}  // namespace

FuzzDesk::FuzzDesk(const std::string& folder) : console_(std::fopen("/dev/null", "w"), std::fopen("/dev/null", "w")) {
    std::string pattern = "/tmp/" + folder + "-XXXXXX";
    // mkdtemp replaces the X's in place, so pattern holds the real directory name only after this
    // call.
    if (mkdtemp(pattern.data()) == nullptr) Fail("mkdtemp", pattern);
    directory_ = pattern;
    database_ = directory_ + "/desk.db";
    std::string error;
    store_ = Store::Open(database_, error);
    if (!store_) Fail("the database", error);
}

FuzzDesk::~FuzzDesk() {
    // The store goes first, then its files, because rmdir removes only an empty directory.
    store_.reset();
    for (const char* suffix : {"", "-wal", "-shm"}) unlink((database_ + suffix).c_str());
    rmdir(directory_.c_str());
}

std::unique_ptr<DeskAnswers> FuzzDesk::Desk(const std::string& token) {
    DeskSettings s;
    s.where.address = "127.0.0.1";
    s.where.port = 8080;
    s.database = database_;
    s.token = token;
    // Far more than the requests of a fuzz run.
    s.burst = s.loginBurst = 1e15;
    s.perSecond = s.loginPerSecond = 1e15;
    auto desk = std::make_unique<DeskAnswers>(s, *store_, live_, console_);
    desk->Listening(8080);
    return desk;
}

// Calls differ only in the two numbers given; time, duration and pulses are fixed.
void FuzzDesk::AddCall(const std::string& callingExtension, const std::string& dialledNumber) {
    CallRow call;
    call.receivedAt = call.callStart = "2024-03-15 09:00:00";
    call.durationSeconds = 60;
    call.callingExtension = callingExtension;
    call.dialledNumber = dialledNumber;
    call.pulses = 3;
    std::string error;
    store_->AddCall(call, error);
}

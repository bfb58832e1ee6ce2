// A desk's database in a folder of its own, and desks answering from it in
// process as on 127.0.0.1:8080. Only the desk's fuzz targets use it.
#pragma once

#include <memory>
#include <string>

#include "common/console.h"
#include "station/live_state.h"
#include "store/store.h"
#include "web/routes/desk_answers.h"

class FuzzDesk {
public:
    // folder: the start of the folder's name under /tmp.
    explicit FuzzDesk(const std::string& folder);
    ~FuzzDesk();
    FuzzDesk(const FuzzDesk&) = delete;
    FuzzDesk& operator=(const FuzzDesk&) = delete;

    // A desk on this database; no token: one without an access token. No
    // allowance runs out, or millions of inputs would meet only refusals.
    std::unique_ptr<pbxhost::DeskAnswers> Desk(const std::string& token = "");
    // A call row of 60 s and 3 pulses at 2024-03-15 09:00.
    void AddCall(const std::string& callingExtension, const std::string& dialledNumber);

    pbxhost::Store& store() { return *store_; }
    pbxhost::LiveState& live() { return live_; }
    const std::string& database() const { return database_; }

private:
    pbxhost::Console console_;
    std::string directory_, database_;
    std::unique_ptr<pbxhost::Store> store_;
    pbxhost::LiveState live_;
};

// One connection to the chain's central database, through libpq: the
// station's claim of its name and the batches of its outbox, each batch one
// transaction of inserts that store nothing twice. The password, when one is
// given, travels as a connection parameter and never in a text this writes.
#pragma once

#include <libpq-fe.h>

#include <cstdint>
#include <string>

#include "store/outbox.h"

namespace pbxhost {

enum class Claim { kClaimed, kRefused, kFailed };

class CentralLink {
public:
    // password: empty leaves it to libpq (PGPASSFILE, ~/.pgpass, certificates).
    CentralLink(std::string conninfo, std::string password);
    ~CentralLink();
    CentralLink(const CentralLink&) = delete;
    CentralLink& operator=(const CentralLink&) = delete;

    bool Connect(std::string& error);
    bool connected() const;
    void Drop();
    // Whether a server answers at the address at all (no log-in): a cheap
    // look while waiting after a failure.
    bool ServerAnswers() const;

    // The station's row of this name, claimed for localId: refused when
    // another station claimed it first or the role may not write for it.
    Claim ClaimStation(const std::string& name, const std::string& localId, int64_t& stationId, std::string& error);
    // One transaction; true once the central database has committed it.
    bool Send(const OutboxBatch& batch, int64_t stationId, std::string& error);
    // A script of statements, as one text (central-init).
    bool Run(const std::string& sql, std::string& error);
    PGconn* connection() { return conn_; }

private:
    bool Exec(const char* sql, std::string& error);
    bool Copy(const char* sql, const std::string& rows, std::string& error);
    std::string Message(const char* text) const;

    std::string conninfo_, password_;
    PGconn* conn_ = nullptr;
    bool tempTables_ = false;
};

// libpq's text for a connection string that it cannot read, else empty.
// hasPassword tells whether it sets a password.
std::string ParseConninfo(const std::string& conninfo, bool& hasPassword);

// Text made fit for PostgreSQL: bytes that are not UTF-8 become U+FFFD,
// NUL is dropped.
std::string ValidUtf8(const std::string& text);

}  // namespace pbxhost

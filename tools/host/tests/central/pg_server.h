// A PostgreSQL server of the test's own: initdb into a temporary folder as
// an unprivileged user (the tests may run as root), its socket in that
// folder, TCP on a free loopback port; stopped and removed at the end.
// Never the machine's own cluster.
#pragma once

#include <libpq-fe.h>
#include <sys/types.h>

#include <memory>
#include <string>
#include <vector>

namespace pbxhost::testing {

class PgServer {
public:
    // Null with the reason when PostgreSQL cannot be had here.
    static std::unique_ptr<PgServer> Start(std::string& whyNot);
    ~PgServer();
    PgServer(const PgServer&) = delete;
    PgServer& operator=(const PgServer&) = delete;

    int port() const { return port_; }
    // The owner, over the socket; the central schema made by central-init.
    std::string AdminConninfo() const;
    // A station's role, over TCP with a password.
    std::string TcpConninfo(const std::string& role, int port = 0) const;

    bool Stop();                     // fast shutdown
    bool StartAgain();
    bool Restart();                  // pg_ctl restart -m fast

    // As the owner; rows joined with '|', NULL as "NULL". Fails the test on an error.
    std::vector<std::string> Query(const std::string& sql);
    void Exec(const std::string& sql);
    // As the owner; false with the server's words.
    bool TryExec(const std::string& sql, std::string& error);

    // A station's role and row: the role's password goes to passwordFile (0600).
    void AddStation(const std::string& name, const std::string& role, const std::string& passwordFile);
    std::string Log() const;

private:
    PgServer() = default;
    bool Ctl(const std::vector<std::string>& args);
    void StopWhenTestEnds();
    PGconn* Admin();

    std::string dir_, bin_, user_;
    int port_ = 0;
    pid_t watcher_ = -1;
    bool running_ = false;
    PGconn* admin_ = nullptr;
};

// The comparison every chain test ends with: the central tables against one
// station's SQLite file.
struct Comparison {
    long long local = 0, central = 0;
    long long missing = 0;    // in SQLite, not in the central database
    long long twice = 0;      // more than one central row for a record
    long long extra = 0;      // central rows of no local record
    long long different = 0;  // a field that differs
    std::string firstDifference;
};
Comparison CompareStation(PgServer& server, const std::string& stationName, const std::string& database);

}  // namespace pbxhost::testing

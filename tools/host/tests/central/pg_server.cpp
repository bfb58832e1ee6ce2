/*
 * Runs a throwaway PostgreSQL for one test and compares its contents with a station's SQLite file.
 * Start makes a cluster in a temporary folder, starts it on a free port and creates the database
 * chain; the folder also holds the Unix socket, through which the admin connects without a
 * password, while stations come over TCP with one. Stop, StartAgain and Restart keep folder and
 * port, so connection strings handed out earlier stay valid. A watching shell cleans up if the
 * test dies before the destructor runs.
 */
#include "central/pg_server.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <pwd.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <signal.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <sstream>

#include "support/host_test_support.h"

extern char** environ;

namespace pbxhost::testing {
namespace {

// Lets the system pick a port by binding to 0, then closes the socket so that the server can bind
// the same number. Returns 0 if that fails.
int FreePort() {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    int port = 0;
    if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
        getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size) == 0)
        port = ntohs(address.sin_port);
    close(fd);
    return port;
}

// Runs a program to its end and gives its exit code, or -1 if it could not be started or died by a
// signal. Output is appended to the log, so the messages of earlier commands are kept for Log.
int RunQuiet(const std::vector<std::string>& args, const std::string& log) {
    posix_spawn_file_actions_t files;
    posix_spawn_file_actions_init(&files);
    posix_spawn_file_actions_addopen(&files, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&files, 1, log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    // The order of the file actions matters: stderr becomes a copy of descriptor 1, which must
    // already point to the log.
    posix_spawn_file_actions_adddup2(&files, 1, 2);
    std::vector<std::string> all = args;
    std::vector<char*> argv;
    for (auto& a : all) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = -1;
    const int failed = posix_spawnp(&pid, argv[0], &files, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&files);
    if (failed != 0) return -1;
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Two digits per byte, so 16 bytes give 32 characters. Hex digits need no quoting in SQL or in a
// connection string.
std::string RandomHex(int bytes) {
    std::random_device device;
    std::string text;
    for (int i = 0; i < bytes; ++i) {
        char two[3];
        std::snprintf(two, sizeof two, "%02x", static_cast<unsigned>(device() & 0xFF));
        text += two;
    }
    return text;
}

// Writes the amount with six decimals, the form cost::text has in the comparison. The sign is
// written apart because whole-number division loses it: -500000 / 1000000 is 0, yet the text must
// be -0.500000.
std::string Micros(long long micros) {
    char text[48];
    std::snprintf(text, sizeof text, "%s%lld.%06lld", micros < 0 ? "-" : "", std::llabs(micros) / 1000000,
                  std::llabs(micros) % 1000000);
    return text;
}

}  // namespace

// Returns null with the reason in whyNot at the first step that fails. The half-made server is
// then destroyed, and its destructor stops what runs and removes the folder if it was already
// made.
std::unique_ptr<PgServer> PgServer::Start(std::string& whyNot) {
    std::unique_ptr<PgServer> server(new PgServer());
    const char* bin = std::getenv("PBXLINK_PG_BIN");
    server->bin_ = bin ? bin : "/usr/lib/postgresql/15/bin";
    if (access((server->bin_ + "/initdb").c_str(), X_OK) != 0) {
        whyNot = "no PostgreSQL server programs in " + server->bin_ +
                 " (Debian's postgresql-15; PBXLINK_PG_BIN names another folder)";
        return nullptr;
    }
    char pattern[] = "/tmp/pbxlink-pg-XXXXXX";
    // mkdtemp writes the real name into pattern, so pattern is the folder's path from here on.
    if (mkdtemp(pattern) == nullptr) {
        whyNot = "no temporary folder";
        return nullptr;
    }
    server->dir_ = pattern;
    // PostgreSQL refuses to run as root: the folder goes to nobody.
    if (geteuid() == 0) {
        const struct passwd* nobody = getpwnam("nobody");
        if (nobody == nullptr || chown(pattern, nobody->pw_uid, nobody->pw_gid) != 0) {
            whyNot = "running as root and no user 'nobody' to run PostgreSQL as";
            return nullptr;
        }
        if (access("/usr/sbin/runuser", X_OK) == 0 || access("/sbin/runuser", X_OK) == 0) server->user_ = "nobody";
        else {
            whyNot = "running as root and no runuser to run PostgreSQL as another user";
            return nullptr;
        }
    }
    // Trust on the local socket lets the admin in without a password; scram over TCP makes the
    // server really check the stations' passwords. Skipping the sync saves time on data that is
    // thrown away.
    if (!server->Ctl({server->bin_ + "/initdb", "-D", server->dir_ + "/data", "-U", "admin", "--auth-local=trust",
                      "--auth-host=scram-sha-256", "-E", "UTF8", "--no-locale", "--no-sync"})) {
        whyNot = "initdb failed: " + server->Log();
        return nullptr;
    }
    server->port_ = FreePort();
    if (!server->StartAgain()) {
        whyNot = "the server did not start: " + server->Log();
        return nullptr;
    }
    const std::string maintenance =
        "host=" + server->dir_ + " port=" + std::to_string(server->port_) + " user=admin dbname=postgres";
    // Connects to the database postgres, because chain, which AdminConninfo names, does not exist
    // until the next statement.
    PGconn* conn = PQconnectdb(maintenance.c_str());
    PGresult* made = PQexec(conn, "CREATE DATABASE chain");
    const bool ok = made && PQresultStatus(made) == PGRES_COMMAND_OK;
    // The message belongs to the connection, so it is copied before PQfinish frees it.
    if (!ok) whyNot = "CREATE DATABASE failed: " + std::string(PQerrorMessage(conn));
    PQclear(made);
    PQfinish(conn);
    if (!ok) return nullptr;
    server->StopWhenTestEnds();
    return server;
}

// A test killed (a ctest timeout, a crash) leaves no server behind: a shell
// looks each second whether the test still runs, and stops the server and
// removes its folder when it does not.
void PgServer::StopWhenTestEnds() {
    std::string stop = "pg_ctl -D '" + dir_ + "/data' -m immediate -w stop";
    if (!user_.empty()) stop = "runuser -u " + user_ + " -- " + bin_ + "/" + stop;
    else stop = bin_ + "/" + stop;
    // kill -0 sends nothing and just tells whether the process exists. The folder is removed after
    // the stop, while pg_ctl still needs the data in it.
    const std::string script = "while kill -0 " + std::to_string(getpid()) + " 2>/dev/null; do sleep 1; done; " +
                               stop + " >/dev/null 2>&1; rm -rf '" + dir_ + "'";
    std::vector<std::string> args{"sh", "-c", script};
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    if (posix_spawnp(&watcher_, "sh", nullptr, nullptr, argv.data(), environ) != 0) watcher_ = -1;
}

// The watcher is killed and reaped first; otherwise a shell per server would linger until the test
// program ends.
PgServer::~PgServer() {
    if (watcher_ > 0) {
        kill(watcher_, SIGKILL);
        waitpid(watcher_, nullptr, 0);
    }
    if (admin_) PQfinish(admin_);
    if (running_) Ctl({bin_ + "/pg_ctl", "-D", dir_ + "/data", "-m", "immediate", "-w", "stop"});
    std::error_code ignored;
    if (!dir_.empty()) std::filesystem::remove_all(dir_, ignored);
}

// Started as root, the command is run through runuser as the user that owns the folder. True means
// that it exited with 0.
bool PgServer::Ctl(const std::vector<std::string>& args) {
    std::vector<std::string> all;
    if (!user_.empty()) all = {"runuser", "-u", user_, "--"};
    all.insert(all.end(), args.begin(), args.end());
    const std::string log = dir_ + "/ctl.log";
    const int status = RunQuiet(all, log);
    // The log was created by this process, as root; handing it over keeps it with the same owner
    // as the rest of the folder.
    if (!user_.empty()) {
        const struct passwd* nobody = getpwnam(user_.c_str());
        if (nobody) chown(log.c_str(), nobody->pw_uid, nobody->pw_gid);
    }
    return status == 0;
}

std::string PgServer::Log() const {
    std::ifstream ctl(dir_ + "/ctl.log"), server(dir_ + "/server.log");
    std::stringstream text;
    text << ctl.rdbuf() << server.rdbuf();
    return text.str();
}

// Used for the first start and after Stop alike. The option -k puts the socket in the server's
// folder, where AdminConninfo looks for it, and -w waits until the server is up, so callers can
// connect straight away.
bool PgServer::StartAgain() {
    const std::string options = "-k " + dir_ + " -p " + std::to_string(port_) +
                                " -c listen_addresses=127.0.0.1 -c fsync=off -c max_connections=120"
                                " -c shared_buffers=32MB";
    running_ = Ctl({bin_ + "/pg_ctl", "-D", dir_ + "/data", "-o", options, "-l", dir_ + "/server.log", "-w", "-t",
                    "60", "start"});
    return running_;
}

// The admin connection is closed first and opened anew by Admin when next needed. If the stop
// fails, running_ stays true and the destructor tries again.
bool PgServer::Stop() {
    if (admin_) PQfinish(admin_);
    admin_ = nullptr;
    const bool ok = Ctl({bin_ + "/pg_ctl", "-D", dir_ + "/data", "-m", "fast", "-w", "stop"});
    if (ok) running_ = false;
    return ok;
}

bool PgServer::Restart() {
    if (admin_) PQfinish(admin_);
    admin_ = nullptr;
    return Ctl({bin_ + "/pg_ctl", "-D", dir_ + "/data", "-m", "fast", "-w", "-t", "60", "restart"});
}

std::string PgServer::AdminConninfo() const {
    return "host=" + dir_ + " port=" + std::to_string(port_) + " user=admin dbname=chain";
}

// A port other than 0 leads to a proxy or a dead port. TLS is off so that the commit-cutting proxy
// can read the server's messages.
std::string PgServer::TcpConninfo(const std::string& role, int port) const {
    return "host=127.0.0.1 port=" + std::to_string(port ? port : port_) + " user=" + role +
           " dbname=chain sslmode=disable";
}

// Connects on first use and again after a lost connection. The result may be a failed connection;
// TryExec and Query find that out when their statement fails and report its message.
PGconn* PgServer::Admin() {
    if (admin_ && PQstatus(admin_) == CONNECTION_OK) return admin_;
    if (admin_) PQfinish(admin_);
    admin_ = PQconnectdb(AdminConninfo().c_str());
    return admin_;
}

bool PgServer::TryExec(const std::string& sql, std::string& error) {
    PGresult* result = PQexec(Admin(), sql.c_str());
    const ExecStatusType status = result ? PQresultStatus(result) : PGRES_FATAL_ERROR;
    const bool ok = status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK;
    if (!ok) error = result ? PQresultErrorMessage(result) : PQerrorMessage(admin_);
    PQclear(result);
    return ok;
}

void PgServer::Exec(const std::string& sql) {
    std::string error;
    EXPECT_TRUE(TryExec(sql, error)) << sql << ": " << error;
}

// Gives each row as its fields joined by '|', with NULL written as the word. A failed query fails
// the test and returns no rows, the same as an empty result, so index into it only where a row is
// certain.
std::vector<std::string> PgServer::Query(const std::string& sql) {
    std::vector<std::string> rows;
    PGresult* result = PQexec(Admin(), sql.c_str());
    if (result == nullptr || PQresultStatus(result) != PGRES_TUPLES_OK) {
        ADD_FAILURE() << sql << ": " << (result ? PQresultErrorMessage(result) : PQerrorMessage(admin_));
        PQclear(result);
        return rows;
    }
    for (int r = 0; r < PQntuples(result); ++r) {
        std::string row;
        for (int c = 0; c < PQnfields(result); ++c)
            row += (c ? "|" : "") + std::string(PQgetisnull(result, r, c) ? "NULL" : PQgetvalue(result, r, c));
        rows.push_back(row);
    }
    PQclear(result);
    return rows;
}

// Name and role go into the SQL as they are, so they must not contain quotes. The password exists
// in clear just in this file, which its owner alone may read.
void PgServer::AddStation(const std::string& name, const std::string& role, const std::string& passwordFile) {
    const std::string password = RandomHex(16);
    Exec("CREATE ROLE " + role + " LOGIN PASSWORD '" + password + "' IN ROLE pbxlink_station");
    Exec("INSERT INTO pbxlink.stations (name, role) VALUES ('" + name + "', '" + role + "')");
    WriteFile(passwordFile, password + "\n");
    chmod(passwordFile.c_str(), 0600);
}

// Gives each record a key, c or w with its id, since calls and wake-ups number theirs separately,
// and compares the rest of its fields as one line. No field may contain '|', which separates them.
Comparison CompareStation(PgServer& server, const std::string& stationName, const std::string& database) {
    Comparison result;
    // Each record as one line of its fields, central and local alike.
    std::map<std::string, std::string> local;
    // A currency without a cost counts as NULL, which is how the central table is expected to hold
    // it.
    for (const auto& row : Rows(database,
             "SELECT 'c' || id, call_start, received_at, calling_extension, dialled_number, duration_seconds, pulses,"
             " cost_micros, CASE WHEN cost_micros IS NULL THEN NULL ELSE currency END FROM call_records")) {
        std::vector<std::string> f;
        std::stringstream in(row);
        for (std::string part; std::getline(in, part, '|');) f.push_back(part);
        while (f.size() < 9) f.push_back("");
        // The station keeps whole micros and the central table a decimal number: 3500000 becomes
        // 3.500000 before the two are compared as text.
        if (f[7] != "NULL") f[7] = Micros(std::atoll(f[7].c_str()));
        std::string line;
        for (size_t i = 1; i < f.size(); ++i) line += (i > 1 ? "|" : "") + f[i];
        local[f[0]] = line;
    }
    for (const auto& row : Rows(database,
             "SELECT 'w' || id, received_at, code, extension, wake_up_date, wake_up_at, status FROM wake_up_reports")) {
        // These rows need no conversion, so cutting the key off at the first bar is enough.
        const size_t bar = row.find('|');
        local[row.substr(0, bar)] = row.substr(bar + 1);
    }
    // A list per key, because a plain map would swallow the duplicates this comparison is meant to
    // find.
    std::map<std::string, std::vector<std::string>> central;
    const std::string station = "(SELECT id FROM pbxlink.stations WHERE name = '" + stationName + "')";
    for (const auto& row : server.Query(
             "SELECT 'c' || record_id, call_start::text, received_at::text, calling_extension, dialled_number,"
             " duration_seconds, pulses, cost::text, currency FROM pbxlink.call_records WHERE station_id = " +
             station)) {
        const size_t bar = row.find('|');
        central[row.substr(0, bar)].push_back(row.substr(bar + 1));
    }
    for (const auto& row : server.Query(
             "SELECT 'w' || record_id, received_at::text, code, extension, wake_up_date::text, wake_up_at, status"
             " FROM pbxlink.wake_up_reports WHERE station_id = " + station)) {
        const size_t bar = row.find('|');
        central[row.substr(0, bar)].push_back(row.substr(bar + 1));
    }
    result.local = static_cast<long long>(local.size());
    // With c1 and c2 local, and c1, c1 and c3 central, this gives central 3, twice 1 and extra 1,
    // and the loop below finds c2 missing. A record stored three times still counts once in twice.
    for (const auto& [key, rows] : central) {
        result.central += static_cast<long long>(rows.size());
        if (rows.size() > 1) ++result.twice;
        const auto found = local.find(key);
        if (found == local.end()) {
            ++result.extra;
            continue;
        }
        if (rows[0] != found->second) {
            // All differences are counted, but just the first is described, to keep the failure
            // message short.
            if (result.different++ == 0) result.firstDifference = key + ": local " + found->second + ", central " + rows[0];
        }
    }
    for (const auto& [key, line] : local)
        if (central.count(key) == 0) ++result.missing;
    return result;
}

}  // namespace pbxhost::testing

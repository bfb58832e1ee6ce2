// What the desk's whole-process benchmarks share: connections from an
// address of their own on loopback, one request and its answer, and what
// /proc says of the host.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace pbxbench {

// A connection to 127.0.0.1:port from the address `from` (127.x.y.z); -1 when none.
int ConnectFrom(int port, const std::string& from);
// Sends the request whole and reads until the desk closes or `seconds` pass;
// what came back.
std::string Exchange(int port, const std::string& from, const std::string& request, int seconds = 10);
// One GET on a connection of its own; the status, or 0 when none came in time.
int Ask(int port, const std::string& from, const std::string& path);

long RssKb(pid_t pid);
long Threads(pid_t pid);
long Descriptors(pid_t pid);
// The process's user and system CPU time so far, in seconds.
double CpuSeconds(pid_t pid);

long long StoredCalls(const std::string& database);
double Percentile(std::vector<double> values, double p);

// Starts pbxlink-host with its simulator and the desk on 127.0.0.1; the
// desk's port, or 0 (and the host killed) when it did not start.
int StartDesk(const std::string& host, const std::string& dir, pid_t& pid);

}  // namespace pbxbench

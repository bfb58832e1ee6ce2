// The trace on the real platform: the day's file beside the running program.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <condition_variable>
#include <deque>
#include <functional>
#include <fstream>
#include <mutex>
#include <iterator>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#if defined(_WIN32)
#include <windows.h>
#else
#include <unistd.h>
#endif

#include "loaded_library.h"
#include "support/host_wiring.h"

namespace {

#if defined(_WIN32)
constexpr char kSeparator = '\\';

std::string ProgramPath() {
    char path[1024];
    const DWORD n = GetModuleFileNameA(nullptr, path, sizeof path);
    return n > 0 && n < sizeof path ? std::string(path, n) : std::string();
}

std::string Today() {
    SYSTEMTIME now;
    GetLocalTime(&now);
    char date[16];
    std::snprintf(date, sizeof date, "%04u%02u%02u", now.wYear, now.wMonth, now.wDay);
    return date;
}
#else
constexpr char kSeparator = '/';

std::string ProgramPath() {
    char path[4096];
    const ssize_t n = readlink("/proc/self/exe", path, sizeof path);
    return n > 0 && static_cast<size_t>(n) < sizeof path ? std::string(path, static_cast<size_t>(n)) : std::string();
}

std::string Today() {
    const std::time_t seconds = std::time(nullptr);
    std::tm local{};
    localtime_r(&seconds, &local);
    char date[16];
    std::strftime(date, sizeof date, "%Y%m%d", &local);
    return date;
}
#endif

std::string TraceName(const std::string& date) {
    const std::string program = ProgramPath();
    return program.substr(0, program.rfind(kSeparator)) + kSeparator + "PKT_" + date + ".TXT";
}

bool ReadWhole(const std::string& path, std::string& content) {
    std::ifstream file(path, std::ios::binary);
    if (!file) return false;
    content.assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
    return true;
}

// Every "HH:MM:SS" of a valid time of day becomes "hh:mm:ss".
std::string WithoutTimes(const std::string& text) {
    std::string result = text;
    for (size_t i = 0; i + 8 <= result.size(); ++i) {
        const std::string piece = result.substr(i, 8);
        if (piece[2] != ':' || piece[5] != ':') continue;
        bool digits = true;
        for (size_t k : {0, 1, 3, 4, 6, 7}) digits = digits && std::isdigit(static_cast<unsigned char>(piece[k]));
        if (!digits) continue;
        if (std::stoi(piece.substr(0, 2)) > 23 || std::stoi(piece.substr(3, 2)) > 59 ||
            std::stoi(piece.substr(6, 2)) > 59)
            continue;
        result.replace(i, 8, "hh:mm:ss");
    }
    return result;
}

std::string Printable(const std::string& text) {
    std::string result;
    for (char c : text) result += c == '\r' ? std::string("\\r") : c == '\n' ? std::string("\\n") : std::string(1, c);
    return result;
}

// The day's file beside the program, gone before a test and after it.
class DaysTrace {
public:
    DaysTrace() : dayBefore_(Today()) { std::remove(TraceName(dayBefore_).c_str()); }

    // What the runs wrote, the next day's file after it should they have gone
    // past midnight; false when there was no file.
    bool Take(std::string& content) {
        const std::string dayAfter = Today();
        bool found = ReadWhole(TraceName(dayBefore_), content);
        std::string more;
        if (dayAfter != dayBefore_ && ReadWhole(TraceName(dayAfter), more)) {
            content += more;
            found = true;
        }
        std::remove(TraceName(dayBefore_).c_str());
        std::remove(TraceName(dayAfter).c_str());
        return found;
    }

private:
    const std::string dayBefore_;
};

// The exchange: one report in answer to the first poll, then the host stops.
struct Session : pbxtest::QuietHost {
    std::deque<int> reads;
    std::vector<unsigned char> written;
    std::vector<std::string> logs;
    // Called before each read with the number of bytes read so far.
    std::function<void(int)> beforeRead;
    int readCount = 0;

    int32_t GetExchangeType(char* buffer, int32_t size) {
        std::snprintf(buffer, static_cast<size_t>(size), "HOTELCIL");
        return 0;
    }
    int32_t ReadByte(unsigned char* byte) {
        if (beforeRead) beforeRead(readCount);
        if (reads.empty()) return 1;
        ++readCount;
        *byte = static_cast<unsigned char>(reads.front());
        reads.pop_front();
        return 0;
    }
    int32_t WriteBytes(const unsigned char* bytes, int32_t count) {
        written.insert(written.end(), bytes, bytes + count);
        return 0;
    }
    int32_t ShouldStop() { return reads.empty() ? 1 : 0; }
    int32_t LogMessage(const PbxDateTime*, const char* text) {
        logs.push_back(text);
        return 0;
    }

    // 't', then the frame of body.
    void QueueReport(const std::string& body) {
        reads.push_back('t');
        reads.push_back(0x02);
        unsigned char check = 0x03;
        for (char c : body) {
            reads.push_back(static_cast<unsigned char>(c));
            check ^= static_cast<unsigned char>(c);
        }
        reads.push_back(0x03);
        reads.push_back(check);
    }
};

void Wire(DriverHost& host, Session& session) {
    pbxtest::WireHost(host, session);
    host.retryInterval = 30;
    host.traceEnabled = 1;
}

TEST(TraceFile, DaysFileBesideTheProgramHoldsTheSession) {
    blackbox::LoadedLibrary library;
    ASSERT_NE(library.run(), nullptr) << library.error();
    ASSERT_FALSE(ProgramPath().empty());

    DaysTrace trace;
    Session session;
    const std::string body = "43" + std::string(22, '0');
    session.QueueReport(body);

    DriverHost host{};
    Wire(host, session);

    EXPECT_EQ(library.run()(&host), 0);

    std::string content;
    ASSERT_TRUE(trace.Take(content)) << "no trace file beside " << ProgramPath();

    for (const std::string& line : session.logs) EXPECT_EQ(line.find("Neuspjelo"), std::string::npos) << line;
    ASSERT_GE(session.written.size(), 3u);
    EXPECT_EQ(std::string(session.written.begin(), session.written.begin() + 3), "T\x15\x06");

    // The poll byte follows the start of the run within a second, so it normally
    // continues the (empty) last line; the driver may add a second ACK of its own.
    const std::string traffic =
        "T\r\nhh:mm:ss RX: t\r\nhh:mm:ss TX: <15>\r\nhh:mm:ss RX: <02>" + body + "<03><04>\r\nhh:mm:ss TX: <06>";
    const std::string seen = WithoutTimes(content);
    bool matches = false;
    for (const std::string& start : {std::string(), std::string("\r\nhh:mm:ss TX: ")})
        for (const std::string& end : {std::string(), std::string("<06>")})
            matches = matches || seen == start + traffic + end;
    EXPECT_TRUE(matches) << Printable(content);
}

// Two sessions read their frames byte for byte in step with each other, so
// that their traced bytes alternate in the shared file.
class InStep {
public:
    // Waits (a while at most) until the other session has read as far.
    void Reached(int session, int count) {
        std::unique_lock<std::mutex> lock(mutex_);
        reached_[session] = count;
        moved_.notify_all();
        moved_.wait_for(lock, std::chrono::seconds(2), [&] { return reached_[1 - session] >= count; });
    }

private:
    std::mutex mutex_;
    std::condition_variable moved_;
    int reached_[2] = {0, 0};
};

TEST(TraceFile, TwoRunsAtOnceShareTheDaysFileLineByLine) {
    blackbox::LoadedLibrary library;
    ASSERT_NE(library.run(), nullptr) << library.error();
    ASSERT_FALSE(ProgramPath().empty());

    DaysTrace trace;
    constexpr size_t kFill = 150;
    const char fills[2] = {'A', 'B'};
    InStep step;
    Session sessions[2];
    DriverHost hosts[2] = {};
    for (int i = 0; i < 2; ++i) {
        sessions[i].QueueReport("43" + std::string(kFill, fills[i]));
        sessions[i].beforeRead = [&step, i](int count) { step.Reached(i, count); };
        Wire(hosts[i], sessions[i]);
    }
    const PbxRun run = library.run();
    std::thread first([&] { run(&hosts[0]); });
    std::thread second([&] { run(&hosts[1]); });
    first.join();
    second.join();

    std::string content;
    ASSERT_TRUE(trace.Take(content)) << "no trace file beside " << ProgramPath();

    // Every byte of both frames is there, and no line holds bytes of both.
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(static_cast<size_t>(std::count(content.begin(), content.end(), fills[i])), kFill) << fills[i];
        for (const std::string& line : sessions[i].logs) EXPECT_EQ(line.find("Neuspjelo"), std::string::npos) << line;
    }
    size_t lines = 0;
    for (size_t start = 0; start < content.size();) {
        size_t end = content.find("\r\n", start);
        if (end == std::string::npos) end = content.size();
        const std::string line = content.substr(start, end - start);
        EXPECT_FALSE(line.find('A') != std::string::npos && line.find('B') != std::string::npos) << Printable(line);
        ++lines;
        start = end + 2;
    }
    EXPECT_GT(lines, 2 * kFill / 10) << "the frames' bytes did alternate";
}

}  // namespace

// The trace on the real platform: the day's file beside the running program.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <ctime>
#include <deque>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#if defined(_WIN32)
#include <windows.h>
#else
#include <unistd.h>
#endif

#include "loaded_library.h"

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

// The exchange: one report in answer to the first poll, then the host stops.
struct Session {
    std::deque<int> reads;
    std::vector<unsigned char> written;
    std::vector<std::string> logs;
};

Session& Of(void* context) { return *static_cast<Session*>(context); }

int32_t PBX_CALL ExchangeType(void*, char* buffer, int32_t size) {
    std::snprintf(buffer, static_cast<size_t>(size), "HOTELCIL");
    return 0;
}
int32_t PBX_CALL NoCommand(void*, CommandRecord*) { return -1; }
int32_t PBX_CALL Ignored(void*, CommandRecord*) { return 0; }
int32_t PBX_CALL IgnoredError(void*, const char*, CommandRecord*) { return 0; }
int32_t PBX_CALL Read(void* context, unsigned char* byte) {
    Session& session = Of(context);
    if (session.reads.empty()) return 1;
    *byte = static_cast<unsigned char>(session.reads.front());
    session.reads.pop_front();
    return 0;
}
int32_t PBX_CALL Write(void* context, const unsigned char* bytes, int32_t count) {
    Of(context).written.insert(Of(context).written.end(), bytes, bytes + count);
    return 0;
}
int32_t PBX_CALL StopOnceAllIsRead(void* context) { return Of(context).reads.empty() ? 1 : 0; }
int32_t PBX_CALL Call(void*, int32_t, const PbxDateTime*, const PbxDateTime*, const PbxSpan*, const char*, int32_t,
                      int32_t, int32_t, const char*) {
    return 0;
}
int32_t PBX_CALL WakeUp(void*, const char*, const PbxDateTime*, const PbxDateTime*, const char*, const PbxDateTime*,
                        const char*) {
    return 0;
}
int32_t PBX_CALL Log(void* context, const PbxDateTime*, const char* text) {
    Of(context).logs.push_back(text);
    return 0;
}
int32_t PBX_CALL LinkState(void*, int32_t) { return 0; }

TEST(TraceFile, DaysFileBesideTheProgramHoldsTheSession) {
    blackbox::LoadedLibrary library;
    ASSERT_NE(library.run(), nullptr) << library.error();
    ASSERT_FALSE(ProgramPath().empty());

    const std::string dayBefore = Today();
    std::remove(TraceName(dayBefore).c_str());

    Session session;
    const std::string body = "43" + std::string(22, '0');
    session.reads.push_back('t');
    session.reads.push_back(0x02);
    for (char c : body) session.reads.push_back(static_cast<unsigned char>(c));
    session.reads.push_back(0x03);
    session.reads.push_back(0x04);

    DriverHost host{};
    host.context = &session;
    host.GetExchangeType = ExchangeType;
    host.GetNextCommand = NoCommand;
    host.CommandRetry = Ignored;
    host.CommandDone = Ignored;
    host.CommandError = IgnoredError;
    host.ReadByte = Read;
    host.WriteBytes = Write;
    host.ShouldStop = StopOnceAllIsRead;
    host.ReportCall = Call;
    host.ReportWakeUp = WakeUp;
    host.LogMessage = Log;
    host.SetLinkState = LinkState;
    host.retryInterval = 30;
    host.traceEnabled = 1;

    EXPECT_EQ(library.run()(&host), 0);
    const std::string dayAfter = Today();

    std::string content;
    std::string name = TraceName(dayBefore);
    bool found = ReadWhole(name, content);
    if (!found && dayAfter != dayBefore) {  // the run went past midnight
        name = TraceName(dayAfter);
        found = ReadWhole(name, content);
    }
    std::remove(TraceName(dayBefore).c_str());
    std::remove(TraceName(dayAfter).c_str());
    ASSERT_TRUE(found) << "no trace file " << name;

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

}  // namespace

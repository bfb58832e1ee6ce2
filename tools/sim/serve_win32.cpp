// Serving on Windows: a TCP port over Winsock, one connection at a time, the
// bytes pumped here as fd_server pumps them on POSIX. Windows has no
// pseudo-terminals, so --pty is refused.
#ifndef _WIN32_WINNT
#define _WIN32_WINNT 0x0601  // inet_pton, inet_ntop
#endif
#include <winsock2.h>
#include <ws2tcpip.h>
#include <windows.h>

#include <chrono>
#include <cstdint>
#include <vector>

#include "serve.h"

namespace pbxsim {
namespace {

// Windows passes a console handler no context pointer, so StopOnRequest leaves the address of the
// stop flag here. It is null until then.
std::atomic<bool>* g_stop = nullptr;

// Runs on a thread that Windows starts for the event, which is why it does no more than set an
// atomic flag that the serving loops poll. TRUE keeps the default handler from ending the process
// at once; other events, such as closing the console, get FALSE and go on to that handler.
BOOL WINAPI OnConsoleEvent(DWORD event) {
    if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT) return FALSE;
    if (g_stop) g_stop->store(true);
    return TRUE;
}

// Taken from the steady clock, so setting the system's time neither delays nor hastens the model's
// timed reports. Only differences between two values mean anything.
int64_t MonotonicMs() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

// The code comes in as an argument because the system calls made here could replace the thread's
// last error. The result reads "what: Winsock error N (system text)"; when Windows has no text for
// the code, length is 0 and the part in brackets is left out.
std::string WinsockError(const std::string& what, int code) {
    char text[256] = "";
    const DWORD length = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                                        static_cast<DWORD>(code), 0, text, sizeof text, nullptr);
    std::string message = what + ": Winsock error " + std::to_string(code);
    std::string said(text, length);
    // System messages usually end in a full stop and a line break, which would look wrong before
    // the closing bracket.
    while (!said.empty() && (said.back() == '\r' || said.back() == '\n' || said.back() == ' ' || said.back() == '.'))
        said.pop_back();
    if (!said.empty()) message += " (" + said + ")";
    return message;
}

// Whether the socket can be read (or written) within waitMs; -1 on an error.
int Wait(SOCKET socket, bool forWriting, int waitMs) {
    fd_set set;
    FD_ZERO(&set);
    FD_SET(socket, &set);
    // Milliseconds are split into seconds and microseconds: 1500 gives 1 and 500000, 20 gives 0
    // and 20000.
    timeval wait{waitMs / 1000, (waitMs % 1000) * 1000};
    const int ready = ::select(0, forWriting ? nullptr : &set, forWriting ? &set : nullptr, nullptr, &wait);
    return ready == SOCKET_ERROR ? -1 : ready;
}

// port goes in as the wish and comes out as the port really bound. The listener belongs to the
// caller only when the result is true; after a failed bind or listen it is closed here.
bool ListenTcp(const std::string& address, int& port, SOCKET& listener, std::string& error) {
    sockaddr_in where{};
    where.sin_family = AF_INET;
    where.sin_port = htons(static_cast<u_short>(port));
    // Only dotted IPv4 text passes; a host name such as localhost is refused, since no lookup is
    // made.
    if (inet_pton(AF_INET, address.c_str(), &where.sin_addr) != 1) {
        error = "not an IPv4 address: " + address;
        return false;
    }
    listener = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    if (listener == INVALID_SOCKET) {
        error = WinsockError("cannot make a socket", WSAGetLastError());
        return false;
    }
    // No other program may take the port while the exchange holds it.
    const BOOL on = TRUE;
    // Has to be set before bind to have an effect on it.
    setsockopt(listener, SOL_SOCKET, SO_EXCLUSIVEADDRUSE, reinterpret_cast<const char*>(&on), sizeof on);
    if (::bind(listener, reinterpret_cast<sockaddr*>(&where), sizeof where) != 0 || ::listen(listener, 1) != 0) {
        // The message is made before closesocket, which could overwrite the last error.
        error = WinsockError("cannot listen on " + address + ":" + std::to_string(port), WSAGetLastError());
        closesocket(listener);
        return false;
    }
    // With port 0 the system picks a free port during bind, so the number to announce has to be
    // read back from the socket.
    int length = sizeof where;
    getsockname(listener, reinterpret_cast<sockaddr*>(&where), &length);
    port = ntohs(where.sin_port);
    return true;
}

// Sends all of bytes, waiting while the other side is slow. False when the
// connection failed; errorCode then holds why.
bool SendAll(SOCKET socket, const uint8_t* bytes, size_t count, const std::atomic<bool>& stop, int& errorCode) {
    while (count > 0) {
        // send may take only part of the bytes, so the pointer and the count move on by what it
        // took and the loop offers the rest.
        const int sent = ::send(socket, reinterpret_cast<const char*>(bytes), static_cast<int>(count), 0);
        if (sent > 0) {
            bytes += sent;
            count -= static_cast<size_t>(sent);
            continue;
        }
        if (WSAGetLastError() != WSAEWOULDBLOCK) {
            errorCode = WSAGetLastError();
            return false;
        }
        // A stop is no failure of the connection, so the result is true even though bytes remain
        // unsent.
        if (stop.load()) return true;
        // Bounded at 50 ms, so a peer that never reads cannot keep the loop from seeing stop.
        Wait(socket, true, 50);
    }
    return true;
}

// Codes that mean the connection was ended rather than that serving it went wrong; ServeConnection
// treats them like an orderly close.
bool IsHangUp(int code) { return code == WSAECONNRESET || code == WSAECONNABORTED || code == WSAESHUTDOWN; }

// Pumps bytes between the connection and the model until stop or the peer's
// close, which the model hears of. False when the connection failed
// otherwise; errorCode then holds why.
bool ServeConnection(SOCKET connection, ExchangeSide& model, const std::atomic<bool>& stop, int& errorCode) {
    // A short wait keeps timed reports (wake-ups, generated calls) on time.
    constexpr int kWaitMs = 20;
    std::vector<uint8_t> out;
    while (!stop.load()) {
        // Everything the model has ready is gathered first, so one round goes out in one SendAll
        // rather than byte by byte.
        out.clear();
        uint8_t byte;
        while (model.NextByteForDriver(byte, MonotonicMs())) out.push_back(byte);
        if (!out.empty() && !SendAll(connection, out.data(), out.size(), stop, errorCode)) {
            if (!IsHangUp(errorCode)) return false;
            model.OnLineDown("connection closed", MonotonicMs());
            return true;
        }
        const int ready = Wait(connection, false, kWaitMs);
        if (ready < 0) {
            errorCode = WSAGetLastError();
            return false;
        }
        // Nothing came in, but the model's clock has moved on, so the next round asks it again for
        // reports now due.
        if (ready == 0) continue;
        char buffer[256];
        const int got = ::recv(connection, buffer, sizeof buffer, 0);
        // recv gives 0 when the peer has closed its side in order.
        if (got == 0) {
            model.OnLineDown("connection closed", MonotonicMs());
            return true;
        }
        if (got < 0) {
            errorCode = WSAGetLastError();
            // The socket does not block, so select's word may be out of date by the time of recv;
            // that is no error.
            if (errorCode == WSAEWOULDBLOCK) continue;
            // A Windows host that closes with bytes unread resets the connection.
            if (!IsHangUp(errorCode)) return false;
            model.OnLineDown("connection closed", MonotonicMs());
            return true;
        }
        const int64_t now = MonotonicMs();
        for (int i = 0; i < got; ++i) model.OnDriverByte(static_cast<uint8_t>(buffer[i]), now);
    }
    return true;
}

// Serves connections on listener one after another until stop. False when
// accepting fails; errorCode then holds why.
bool ServeTcp(SOCKET listener, ExchangeSide& model, const std::atomic<bool>& stop, const Note& note, int& errorCode) {
    while (!stop.load()) {
        // Waiting in steps of 100 ms instead of blocking in accept lets the loop see stop between
        // clients.
        const int ready = Wait(listener, false, 100);
        if (ready < 0) {
            errorCode = WSAGetLastError();
            return false;
        }
        if (ready == 0) continue;
        sockaddr_in peer{};
        int length = sizeof peer;
        const SOCKET connection = ::accept(listener, reinterpret_cast<sockaddr*>(&peer), &length);
        if (connection == INVALID_SOCKET) {
            // A client that gave up while still queued says nothing about the listener, so the
            // loop goes on.
            if (WSAGetLastError() == WSAECONNRESET || WSAGetLastError() == WSAEINTR) continue;
            errorCode = WSAGetLastError();
            return false;
        }
        const BOOL on = TRUE;
        // Frames here can be a few bytes long; without this, TCP may hold a small one back until
        // earlier data is acknowledged.
        setsockopt(connection, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&on), sizeof on);
        // SendAll relies on this: a blocking send would not return WSAEWOULDBLOCK, and stop would
        // go unseen while the peer is slow.
        u_long nonBlocking = 1;
        ioctlsocket(connection, FIONBIO, &nonBlocking);
        char name[INET_ADDRSTRLEN] = "?";
        inet_ntop(AF_INET, &peer.sin_addr, name, sizeof name);
        const std::string who = std::string(name) + ":" + std::to_string(ntohs(peer.sin_port));
        if (note) note("connection from " + who);
        int failure = 0;
        const bool served = ServeConnection(connection, model, stop, failure);
        closesocket(connection);
        // A failed connection is only noted; the loop then takes the next client with the same
        // model, whose state carries over.
        if (note) note(served ? "connection from " + who + " closed" : WinsockError("connection from " + who + " failed", failure));
    }
    return true;
}

}  // namespace

std::string WhyNoPseudoTerminal() {
    return "Windows has no pseudo-terminals: serve on a TCP port with --tcp PORT";
}

// The address is stored before the handler is registered, so the first event already finds it. The
// flag has to outlive the handler, which is not removed here.
void StopOnRequest(std::atomic<bool>& stop) {
    g_stop = &stop;
    SetConsoleCtrlHandler(OnConsoleEvent, TRUE);
}

ServeEnd Serve(const ServeOptions& options, ExchangeSide& model, const std::atomic<bool>& stop,
               const Note& announce, const Note& note, std::string& error) {
    if (!options.tcp) {
        error = WhyNoPseudoTerminal();
        return ServeEnd::kNotStarted;
    }
    WSADATA winsock;
    // WSAStartup returns its error code itself; WSAGetLastError cannot be used before it has
    // succeeded.
    const int started = WSAStartup(MAKEWORD(2, 2), &winsock);
    if (started != 0) {
        error = WinsockError("cannot start Winsock", started);
        return ServeEnd::kNotStarted;
    }
    int port = options.port;
    SOCKET listener = INVALID_SOCKET;
    // Stays kNotStarted when ListenTcp fails, which has then filled error. Both outcomes go on to
    // WSACleanup, which must match the successful WSAStartup.
    ServeEnd end = ServeEnd::kNotStarted;
    if (ListenTcp(options.bind, port, listener, error)) {
        // Comes after listen has succeeded, so whoever reads the line can connect at once, also
        // when port 0 was asked for. announce is called without the test that note gets, so a
        // caller has to supply one.
        announce("tcp: " + options.bind + ":" + std::to_string(port));
        int failure = 0;
        end = ServeTcp(listener, model, stop, note, failure) ? ServeEnd::kStopped : ServeEnd::kFailed;
        if (end == ServeEnd::kFailed) error = WinsockError("accepting failed", failure);
        closesocket(listener);
    }
    WSACleanup();
    return end;
}

}  // namespace pbxsim

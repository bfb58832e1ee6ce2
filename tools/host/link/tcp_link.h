// A client of a TCP serial server (a device that puts the exchange's serial
// line on a TCP port). When the connection drops the link reconnects, waiting
// longer after each failed try, up to a second by default, so that it is back
// soon after the server is; meanwhile reads and writes fail.
#pragma once

#include <chrono>
#include <string>

#include "link/byte_link.h"

namespace pbxhost {

struct TcpSettings {
    std::string host;
    std::string port;
    int firstRetryMs = 500;
    int longestRetryMs = 1000;
    int connectTimeoutMs = 3000;
};

// "HOST:PORT" or "[V6ADDRESS]:PORT".
bool ParseTcpAddress(const std::string& text, TcpSettings& settings, std::string& error);

class TcpLink final : public ByteLink {
public:
    TcpLink(TcpSettings settings, LinkNotice notice);
    ~TcpLink() override;

    bool ReadByte(uint8_t& byte, int timeoutMs) override;
    bool Write(const uint8_t* bytes, size_t count) override;
    std::string Describe() const override;
    void SetConnectionListener(ConnectionListener listener) override { listener_ = std::move(listener); }
    bool CanReconnect() const override { return true; }
    bool AwaitConnection(std::chrono::milliseconds most) override;

    // Try to connect now, whatever the back-off says (the first try at start).
    bool Connect();
    int reconnects() const { return reconnects_; }

private:
    using Clock = std::chrono::steady_clock;
    bool ConnectIfDue();
    bool TryConnect(int timeoutMs, std::string& why);
    void Drop(const std::string& why);
    void Failed(const std::string& why);

    TcpSettings settings_;
    LinkNotice notice_;
    ConnectionListener listener_;
    int fd_ = -1;
    bool everConnected_ = false;
    int reconnects_ = 0;
    int nextDelayMs_;
    Clock::time_point nextTry_;
    // A long outage at the longest wait is told once a minute, not at every try.
    int toldDelayMs_ = -1;
    Clock::time_point toldAt_;
};

}  // namespace pbxhost

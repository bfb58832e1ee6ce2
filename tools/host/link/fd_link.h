// A link over one open descriptor: a serial device, a pseudo-terminal or a
// socket. The link owns the descriptor.
#pragma once

#include "link/byte_link.h"

namespace pbxhost {

class FdLink final : public ByteLink {
public:
    FdLink(int fd, std::string description, LinkNotice notice = {});
    ~FdLink() override;

    bool ReadByte(uint8_t& byte, int timeoutMs) override;
    bool Write(const uint8_t* bytes, size_t count) override;
    std::string Describe() const override { return description_; }
    void SetConnectionListener(ConnectionListener listener) override { listener_ = std::move(listener); }

private:
    void Lost(int timeoutMs);

    int fd_;
    std::string description_;
    LinkNotice notice_;
    ConnectionListener listener_;
    bool lost_ = false;
};

}  // namespace pbxhost

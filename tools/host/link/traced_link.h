// A link whose every byte that really passes goes to a trace file.
#pragma once

#include "link/byte_link.h"
#include "link/trace_file.h"

namespace pbxhost {

class TracedLink : public ByteLink {
public:
    TracedLink(ByteLink& inner, TraceFile& trace) : inner_(inner), trace_(trace) {}
    bool ReadByte(uint8_t& byte, int timeoutMs) override;
    bool Write(const uint8_t* bytes, size_t count) override;
    std::string Describe() const override { return inner_.Describe(); }
    void SetConnectionListener(ConnectionListener listener) override { inner_.SetConnectionListener(std::move(listener)); }

private:
    ByteLink& inner_;
    TraceFile& trace_;
};

}  // namespace pbxhost

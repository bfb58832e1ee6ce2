// Every DriverHost callback routed to one object, with the object as the
// context. The object has a member for each callback, of the callback's
// signature without the context:
//
//   int32_t GetExchangeType(char* buffer, int32_t size);
//   int32_t GetNextCommand(CommandRecord* record);
//   int32_t CommandRetry(CommandRecord* record);
//   int32_t CommandDone(CommandRecord* record);
//   int32_t CommandError(const char* code, CommandRecord* record);
//   int32_t ReadByte(unsigned char* byte);
//   int32_t WriteBytes(const unsigned char* bytes, int32_t count);
//   int32_t ShouldStop();
//   int32_t ReportCall(int32_t kind, const PbxDateTime* receiveTime, const PbxDateTime* callStart,
//                      const PbxSpan* callDuration, const char* callingExtension, int32_t pulses,
//                      int32_t zero1, int32_t zero2, const char* dialledNumber);
//   int32_t ReportWakeUp(const char* code, const PbxDateTime* wakeUpDate, const PbxDateTime* receiveTime,
//                        const char* wakeUpExtension, const PbxDateTime* wakeUpDateTime,
//                        const char* wakeUpStatus);
//   int32_t LogMessage(const PbxDateTime* time, const char* text);
//   int32_t SetLinkState(int32_t state);
//
// QuietHost gives all but the link callbacks and ShouldStop, which every
// host must answer for itself. Calls are resolved at compile time: no
// virtual call stands between the driver and a benchmark's host.
//
// Only the public header is used, so black-box tests on every target wire
// their hosts with it too.
#pragma once

#include <cstdint>

#include "pbxlink/pbxlink.h"

namespace pbxtest {

// Callbacks that accept, ignore or decline: no exchange-type name, no command,
// every report taken.
struct QuietHost {
    int32_t GetExchangeType(char*, int32_t) { return 0; }
    int32_t GetNextCommand(CommandRecord*) { return -1; }
    int32_t CommandRetry(CommandRecord*) { return 0; }
    int32_t CommandDone(CommandRecord*) { return 0; }
    int32_t CommandError(const char*, CommandRecord*) { return 0; }
    int32_t ReportCall(int32_t, const PbxDateTime*, const PbxDateTime*, const PbxSpan*, const char*, int32_t, int32_t,
                       int32_t, const char*) {
        return 0;
    }
    int32_t ReportWakeUp(const char*, const PbxDateTime*, const PbxDateTime*, const char*, const PbxDateTime*,
                         const char*) {
        return 0;
    }
    int32_t LogMessage(const PbxDateTime*, const char*) { return 0; }
    int32_t SetLinkState(int32_t) { return 0; }
};

template <class Object>
struct HostWiring {
    static Object& Of(void* context) { return *static_cast<Object*>(context); }

    static int32_t PBX_CALL GetExchangeType(void* c, char* buffer, int32_t size) {
        return Of(c).GetExchangeType(buffer, size);
    }
    static int32_t PBX_CALL GetNextCommand(void* c, CommandRecord* record) { return Of(c).GetNextCommand(record); }
    static int32_t PBX_CALL CommandRetry(void* c, CommandRecord* record) { return Of(c).CommandRetry(record); }
    static int32_t PBX_CALL CommandDone(void* c, CommandRecord* record) { return Of(c).CommandDone(record); }
    static int32_t PBX_CALL CommandError(void* c, const char* code, CommandRecord* record) {
        return Of(c).CommandError(code, record);
    }
    static int32_t PBX_CALL ReadByte(void* c, unsigned char* byte) { return Of(c).ReadByte(byte); }
    static int32_t PBX_CALL WriteBytes(void* c, const unsigned char* bytes, int32_t count) {
        return Of(c).WriteBytes(bytes, count);
    }
    static int32_t PBX_CALL ShouldStop(void* c) { return Of(c).ShouldStop(); }
    static int32_t PBX_CALL ReportCall(void* c, int32_t kind, const PbxDateTime* receiveTime,
                                       const PbxDateTime* callStart, const PbxSpan* callDuration,
                                       const char* callingExtension, int32_t pulses, int32_t zero1, int32_t zero2,
                                       const char* dialledNumber) {
        return Of(c).ReportCall(kind, receiveTime, callStart, callDuration, callingExtension, pulses, zero1, zero2,
                                dialledNumber);
    }
    static int32_t PBX_CALL ReportWakeUp(void* c, const char* code, const PbxDateTime* wakeUpDate,
                                         const PbxDateTime* receiveTime, const char* wakeUpExtension,
                                         const PbxDateTime* wakeUpDateTime, const char* wakeUpStatus) {
        return Of(c).ReportWakeUp(code, wakeUpDate, receiveTime, wakeUpExtension, wakeUpDateTime, wakeUpStatus);
    }
    static int32_t PBX_CALL LogMessage(void* c, const PbxDateTime* time, const char* text) {
        return Of(c).LogMessage(time, text);
    }
    static int32_t PBX_CALL SetLinkState(void* c, int32_t state) { return Of(c).SetLinkState(state); }
};

// Points the context and every callback of host at object; the settings and
// the reserved words are left as they are.
template <class Object>
void WireHost(DriverHost& host, Object& object) {
    using W = HostWiring<Object>;
    host.context = &object;
    host.GetExchangeType = &W::GetExchangeType;
    host.GetNextCommand = &W::GetNextCommand;
    host.CommandRetry = &W::CommandRetry;
    host.CommandDone = &W::CommandDone;
    host.CommandError = &W::CommandError;
    host.ReadByte = &W::ReadByte;
    host.WriteBytes = &W::WriteBytes;
    host.ShouldStop = &W::ShouldStop;
    host.ReportCall = &W::ReportCall;
    host.ReportWakeUp = &W::ReportWakeUp;
    host.LogMessage = &W::LogMessage;
    host.SetLinkState = &W::SetLinkState;
}

}  // namespace pbxtest

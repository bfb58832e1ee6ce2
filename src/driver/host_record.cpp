/*
 * Tests the twelve callback pointers for null, and a single missing one makes the answer false.
 * Run relies on this to refuse a record before calling through it.
 */
#include "driver/host_record.h"

namespace pbx {

bool HasEveryCallback(const DriverHost& host) {
    // A callback the driver newly starts to call needs its own test here.
    return host.GetExchangeType != nullptr && host.GetNextCommand != nullptr && host.CommandRetry != nullptr &&
           host.CommandDone != nullptr && host.CommandError != nullptr && host.ReadByte != nullptr &&
           host.WriteBytes != nullptr && host.ShouldStop != nullptr && host.ReportCall != nullptr &&
           host.ReportWakeUp != nullptr && host.LogMessage != nullptr && host.SetLinkState != nullptr;
}

}  // namespace pbx

// The ledger as CSV, one line a report or command with the exchange's fields
// and its fate, for checking a host's store against (check_store.h).
#pragma once

#include <string>

#include "ledger.h"

namespace pbxsim {

// The header line's names, in order.
extern const char kLedgerCsvHeader[];

// The whole file: the header, then the reports, then the commands. The
// exchange type says where a call record keeps its call type, and so
// whether the driver hands it to the host (the column to_host).
std::string FormatLedgerCsv(const Ledger& ledger, const std::string& exchangeType);

// Writes it to path; false with error set when it cannot.
bool WriteLedgerCsv(const std::string& path, const Ledger& ledger, const std::string& exchangeType,
                    std::string& error);

}  // namespace pbxsim

// pbxlink-sim check-store: a host's store, exported as CSV, against the
// ledger the simulator wrote (--ledger): every report the driver handed to
// the host and the exchange saw acknowledged must be in the store once.
#pragma once

#include <string>
#include <vector>

namespace pbxsim {

struct StoreCheck {
    int expected = 0;      // reports handed over and acknowledged
    int storedRows = 0;
    int missing = 0;       // acknowledged, not in the store
    int twice = 0;         // rows more than the acknowledged reports of their values
    int differs = 0;       // a row beside a missing report of its kind, extension and time, other values wrong
    int notInLedger = 0;   // a row that matches no report the exchange sent
    int notAcknowledged = 0;  // a row of a report the exchange never saw acknowledged (it sends it again)
    std::vector<std::string> details;  // one line each
    bool Clean() const { return missing == 0 && twice == 0 && differs == 0 && notInLedger == 0; }
};

// ledgerText and storeText are whole CSV files. The store's first line names
// its columns: kind and extension, and any of number, start, duration,
// pulses, wake_up, status (the ledger's names); only those are compared.
// False with error set when a file cannot be read as such.
bool CheckStore(const std::string& ledgerText, const std::string& storeText, StoreCheck& result, std::string& error);

// The subcommand: args after "check-store". Prints the details and the
// counts; 0 clean, 1 a difference, 2 a bad command line or file.
int RunCheckStore(const std::vector<std::string>& args);

// Its --help text.
std::string CheckStoreUsage();

}  // namespace pbxsim

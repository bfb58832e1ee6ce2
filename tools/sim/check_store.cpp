#include "check_store.h"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>

#include "protocol/report_fields.h"

namespace pbxsim {
namespace {

using Record = std::vector<std::string>;

// RFC 4180 with either line end; false on a quote left open.
bool ParseCsv(const std::string& text, std::vector<Record>& records) {
    Record record;
    std::string field;
    bool quoted = false, any = false;
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (quoted) {
            if (c != '"') field += c;
            else if (i + 1 < text.size() && text[i + 1] == '"') field += text[++i];
            else quoted = false;
            continue;
        }
        if (c == '"') {
            quoted = any = true;
        } else if (c == ',') {
            record.push_back(field);
            field.clear();
            any = true;
        } else if (c == '\n' || c == '\r') {
            if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
            if (any || !field.empty()) {
                record.push_back(field);
                records.push_back(record);
            }
            record.clear();
            field.clear();
            any = false;
        } else {
            field += c;
            any = true;
        }
    }
    if (quoted) return false;
    if (any || !field.empty()) {
        record.push_back(field);
        records.push_back(record);
    }
    return true;
}

struct Table {
    std::vector<std::string> names;
    std::vector<std::map<std::string, std::string>> rows;
};

bool ReadTable(const std::string& text, const char* what, Table& table, std::string& error) {
    std::vector<Record> records;
    if (!ParseCsv(text, records)) {
        error = std::string("the ") + what + " has a quote that is never closed";
        return false;
    }
    if (records.empty()) {
        error = std::string("the ") + what + " is empty: its first line names the columns";
        return false;
    }
    for (const std::string& name : records[0]) table.names.push_back(pbxproto::TrimWhiteSpace(name));
    for (size_t i = 1; i < records.size(); ++i) {
        if (records[i].size() != table.names.size()) {
            error = std::string("line ") + std::to_string(i + 1) + " of the " + what + " has " +
                    std::to_string(records[i].size()) + " fields, its header " + std::to_string(table.names.size());
            return false;
        }
        std::map<std::string, std::string> row;
        for (size_t k = 0; k < table.names.size(); ++k) row[table.names[k]] = pbxproto::TrimWhiteSpace(records[i][k]);
        table.rows.push_back(row);
    }
    return true;
}

bool Has(const std::vector<std::string>& names, const std::string& name) {
    for (const std::string& n : names)
        if (n == name) return true;
    return false;
}

const char* const kComparable[] = {"number", "start", "duration", "pulses", "wake_up", "status"};

// The report's values in the columns the store has.
std::string Key(const std::map<std::string, std::string>& row, const std::vector<std::string>& columns) {
    std::string key;
    for (const std::string& c : columns) {
        const auto it = row.find(c);
        key += (it == row.end() ? std::string() : it->second) + '\x1f';
    }
    return key;
}

// What tells two reports apart when their other values are wrong: kind,
// extension and the call's start or the wake-up time.
std::string Near(const std::map<std::string, std::string>& row) {
    const auto value = [&](const char* name) {
        const auto it = row.find(name);
        return it == row.end() ? std::string() : it->second;
    };
    return value("kind") + '\x1f' + value("extension") + '\x1f' + value("start") + '\x1f' + value("wake_up");
}

std::string Describe(const std::map<std::string, std::string>& row, const std::vector<std::string>& columns) {
    std::string out;
    for (const std::string& c : columns) {
        const auto it = row.find(c);
        out += (out.empty() ? "" : " ") + c + "=" + (it == row.end() ? std::string() : it->second);
    }
    return out;
}

}  // namespace

bool CheckStore(const std::string& ledgerText, const std::string& storeText, StoreCheck& result, std::string& error) {
    Table ledger, store;
    if (!ReadTable(ledgerText, "ledger", ledger, error) || !ReadTable(storeText, "store", store, error)) return false;
    for (const char* name : {"entry", "id", "kind", "extension", "to_host", "fate"})
        if (!Has(ledger.names, name)) {
            error = std::string("the ledger has no column ") + name + " (is it pbxlink-sim --ledger's?)";
            return false;
        }
    for (const char* name : {"kind", "extension"})
        if (!Has(store.names, name)) {
            error = std::string("the store's header names no column ") + name;
            return false;
        }
    std::vector<std::string> columns{"kind", "extension"};
    for (const char* name : kComparable)
        if (Has(store.names, name)) columns.push_back(name);

    // Reports the host was given, by their values: acknowledged ones, which
    // must be stored, and others, which may be (the exchange sends them again).
    std::map<std::string, std::vector<const std::map<std::string, std::string>*>> acknowledged;
    std::map<std::string, int> unacknowledged;
    for (const auto& row : ledger.rows) {
        if (row.at("entry") != "report" || row.at("to_host") != "yes") continue;
        if (row.at("fate") == "acknowledged") {
            acknowledged[Key(row, columns)].push_back(&row);
            ++result.expected;
        } else {
            ++unacknowledged[Key(row, columns)];
        }
    }
    std::map<std::string, std::vector<const std::map<std::string, std::string>*>> stored;
    for (const auto& row : store.rows) stored[Key(row, columns)].push_back(&row);
    result.storedRows = static_cast<int>(store.rows.size());

    std::vector<const std::map<std::string, std::string>*> missing, strays;
    for (const auto& entry : acknowledged) {
        const auto it = stored.find(entry.first);
        const size_t have = it == stored.end() ? 0 : it->second.size();
        for (size_t i = have; i < entry.second.size(); ++i) missing.push_back(entry.second[i]);
    }
    for (const auto& entry : stored) {
        const auto it = acknowledged.find(entry.first);
        const size_t want = it == acknowledged.end() ? 0 : it->second.size();
        if (entry.second.size() <= want) continue;
        size_t extra = entry.second.size() - want;
        const auto early = unacknowledged.find(entry.first);
        const size_t allowed = early == unacknowledged.end() ? 0 : static_cast<size_t>(early->second);
        const size_t notAcked = std::min(extra, allowed);
        result.notAcknowledged += static_cast<int>(notAcked);
        extra -= notAcked;
        if (extra == 0) continue;
        if (want > 0) {
            result.twice += static_cast<int>(extra);
            result.details.push_back("twice (" + std::to_string(extra + want) + " rows): " +
                                     Describe(*entry.second.front(), columns));
        } else {
            for (size_t i = entry.second.size() - extra; i < entry.second.size(); ++i) strays.push_back(entry.second[i]);
        }
    }
    // A stray row beside a missing report of the same kind, extension and
    // time is that report stored wrong.
    std::vector<bool> paired(missing.size(), false);
    for (const auto* row : strays) {
        bool found = false;
        for (size_t i = 0; i < missing.size() && !found; ++i) {
            if (paired[i] || Near(*missing[i]) != Near(*row)) continue;
            paired[i] = found = true;
            ++result.differs;
            result.details.push_back("differs: report #" + missing[i]->at("id") + " " + Describe(*missing[i], columns) +
                                     "; stored as " + Describe(*row, columns));
        }
        if (!found) {
            ++result.notInLedger;
            result.details.push_back("not in the ledger: " + Describe(*row, columns));
        }
    }
    for (size_t i = 0; i < missing.size(); ++i) {
        if (paired[i]) continue;
        ++result.missing;
        result.details.push_back("missing: report #" + missing[i]->at("id") + " " + Describe(*missing[i], columns));
    }
    return true;
}

std::string CheckStoreUsage() {
    return "Usage: pbxlink-sim check-store --ledger FILE --store FILE\n"
           "\n"
           "Compares a host's store, exported as CSV, with the ledger that\n"
           "pbxlink-sim --ledger FILE wrote: every call record and wake-up report\n"
           "that the driver hands to the host and the exchange saw acknowledged\n"
           "must be stored once. The store's first line names its columns: kind\n"
           "(00 for a call, 40, 41, 42 for a wake-up) and extension, and any of\n"
           "number, start (YYYY-MM-DD HH:MM:SS), duration (seconds), pulses,\n"
           "wake_up (YYYY-MM-DD HH:MM) and status; only those are compared.\n"
           "Prints each report missing, stored twice or stored with other values,\n"
           "then the counts \"missing N\", \"twice N\", \"differs N\". Exit status 0\n"
           "when all are 0 and no row is foreign to the ledger, 1 otherwise, 2 for\n"
           "a bad command line or a file that cannot be read.\n";
}

int RunCheckStore(const std::vector<std::string>& args) {
    std::string ledgerPath, storePath;
    for (size_t i = 0; i < args.size(); ++i) {
        if (args[i] == "--help" || args[i] == "-h") {
            std::fputs(CheckStoreUsage().c_str(), stdout);
            return 0;
        }
        if ((args[i] == "--ledger" || args[i] == "--store") && i + 1 < args.size()) {
            (args[i] == "--ledger" ? ledgerPath : storePath) = args[i + 1];
            ++i;
            continue;
        }
        std::fprintf(stderr, "pbxlink-sim check-store: %s '%s' (see check-store --help)\n",
                     args[i] == "--ledger" || args[i] == "--store" ? "a file is wanted after" : "unknown argument",
                     args[i].c_str());
        return 2;
    }
    if (ledgerPath.empty() || storePath.empty()) {
        std::fprintf(stderr, "pbxlink-sim check-store: give --ledger FILE and --store FILE\n");
        return 2;
    }
    std::string texts[2];
    const std::string* paths[2] = {&ledgerPath, &storePath};
    for (int i = 0; i < 2; ++i) {
        std::ifstream file(*paths[i], std::ios::binary);
        if (!file.is_open()) {
            std::fprintf(stderr, "pbxlink-sim check-store: cannot read %s\n", paths[i]->c_str());
            return 2;
        }
        std::ostringstream content;
        content << file.rdbuf();  // an empty file leaves it empty; the check says so
        texts[i] = content.str();
    }
    StoreCheck check;
    std::string error;
    if (!CheckStore(texts[0], texts[1], check, error)) {
        std::fprintf(stderr, "pbxlink-sim check-store: %s\n", error.c_str());
        return 2;
    }
    for (const std::string& line : check.details) std::printf("%s\n", line.c_str());
    std::printf("ledger: %d reports handed to the host and acknowledged; store: %d rows\n", check.expected,
                check.storedRows);
    if (check.notAcknowledged > 0)
        std::printf("stored but not acknowledged (the exchange sends them again): %d\n", check.notAcknowledged);
    if (check.notInLedger > 0) std::printf("not in the ledger %d\n", check.notInLedger);
    std::printf("missing %d\ntwice %d\ndiffers %d\n", check.missing, check.twice, check.differs);
    return check.Clean() ? 0 : 1;
}

}  // namespace pbxsim

/*
 * Carries out the two head-office commands, each on a connection of its own that lasts for the one
 * run. Both get that connection from ConnectFor, which has already printed the reason when it
 * returns null, so they only turn null into exit status 1. CentralInit sends the schema script and
 * reads the version back. ChainReport picks one of three queries, copies the result into ReportRow
 * values, frees it, and renders the rows as JSON, CSV or a padded table into one string that is
 * written at the end.
 */
#include "central/central_commands.h"

#include <cstdio>
#include <vector>

#include <nlohmann/json.hpp>

#include "central/central_link.h"
#include "central/central_sql.h"
#include "central/password_file.h"
#include "common/json_text.h"
#include "station/money.h"
#include "shared/csv_text.h"

namespace pbxhost {
namespace {

// An empty passwordFile leaves the password empty, and CentralLink then passes none, so libpq
// looks in its own places. command only names the caller in the messages on stderr.
std::unique_ptr<CentralLink> ConnectFor(const char* command, const std::string& conninfo,
                                        const std::string& passwordFile) {
    std::string password, error;
    if (!passwordFile.empty() && !ReadCentralPassword(passwordFile, password, error)) {
        std::fprintf(stderr, "pbxlink-host %s: %s\n", command, error.c_str());
        return nullptr;
    }
    auto link = std::make_unique<CentralLink>(conninfo, password);
    if (!link->Connect(error)) {
        std::fprintf(stderr, "pbxlink-host %s: cannot reach the central database: %s\n", command, error.c_str());
        return nullptr;
    }
    return link;
}

// One line of the report, free of libpq's result. costMicros stays empty when the sum was NULL or
// NumericMicros could not read it, which keeps "no cost known" apart from a cost of zero.
struct ReportRow {
    std::vector<std::string> keys;
    std::string currency;
    int64_t calls = 0, pulses = 0;
    std::optional<int64_t> costMicros;
};

// Text that already fills the width comes back whole and is not cut. right puts the blanks in
// front, which lines up the last digits of numbers.
std::string Padded(const std::string& text, size_t width, bool right) {
    if (text.size() >= width) return text;
    return right ? std::string(width - text.size(), ' ') + text : text + std::string(width - text.size(), ' ');
}

}  // namespace

// Reads sign, whole part and fraction as integers, so no rounding of a double creeps in. "-12.345"
// gives whole 12 and fraction 345 with three decimals; the fraction is scaled to 345000 and the
// result is -12345000. micros is written only on success.
bool NumericMicros(const std::string& text, int64_t& micros) {
    size_t i = 0;
    const bool negative = !text.empty() && text[0] == '-';
    if (negative) ++i;
    int64_t whole = 0, fraction = 0;
    int digits = 0, decimals = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i, ++digits) {
        if (whole > 9000000000000LL) return false;
        whole = whole * 10 + (text[i] - '0');
    }
    if (i < text.size() && text[i] == '.') {
        for (++i; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
            // Further decimals pass only as zeros: "1.2345670" is read, while "1.2345678" is
            // refused rather than rounded.
            if (decimals < 6) fraction = fraction * 10 + (text[i] - '0'), ++decimals;
            else if (text[i] != '0') return false;  // the schema keeps six
        }
    }
    // Refuses leftover characters, such as an exponent or a second sign, and a number without a
    // digit before the point: ".5" fails, "5." passes.
    if (i != text.size() || digits == 0) return false;
    for (; decimals < 6; ++decimals) fraction *= 10;
    micros = (whole * 1000000 + fraction) * (negative ? -1 : 1);
    return true;
}

int CentralInit(const CentralInitOptions& options) {
    auto link = ConnectFor("central-init", options.conninfo, options.passwordFile);
    if (!link) return 1;
    std::string error;
    if (!link->Run(kCentralSql, error)) {
        std::fprintf(stderr, "pbxlink-host central-init: the schema was not made: %s\n", error.c_str());
        return 1;
    }
    // The version is read back from the database, so the line printed tells what is there now.
    PGresult* result = PQexec(link->connection(), "SELECT max(version) FROM pbxlink.schema_version");
    const bool ok = result && PQresultStatus(result) == PGRES_TUPLES_OK && PQntuples(result) == 1;
    std::printf("central schema pbxlink at version %s\n", ok ? PQgetvalue(result, 0, 0) : "?");
    // PQgetvalue points into the result, so the clearing has to come after the print.
    PQclear(result);
    return ok ? 0 : 1;
}

int ChainReport(const ChainReportOptions& options) {
    auto link = ConnectFor("chain-report", options.conninfo, options.passwordFile);
    if (!link) return 1;
    std::vector<std::string> heads;
    // Each query returns its key columns first and then currency, calls, pulses and cost in that
    // order; the reading below counts on it. Grouping by currency keeps amounts of different
    // currencies out of one sum.
    const char* sql = nullptr;
    switch (options.by) {
        case ReportBy::kStation:
            heads = {"station"};
            sql = "SELECT station, currency, sum(calls), sum(pulses), sum(cost)::text FROM pbxlink.calls_by_month"
                  " WHERE month = $1 GROUP BY 1, 2 ORDER BY 1, 2";
            break;
        case ReportBy::kDay:
            heads = {"day"};
            sql = "SELECT day::text, currency, sum(calls), sum(pulses), sum(cost)::text FROM pbxlink.calls_by_day"
                  " WHERE to_char(day, 'YYYY-MM') = $1 GROUP BY 1, 2 ORDER BY 1, 2";
            break;
        case ReportBy::kExtension:
            heads = {"station", "extension"};
            sql = "SELECT station, extension, currency, sum(calls), sum(pulses), sum(cost)::text"
                  " FROM pbxlink.calls_by_month WHERE month = $1 GROUP BY 1, 2, 3 ORDER BY 1, 2, 3";
            break;
    }
    // The month travels as parameter $1 and is not pasted into the SQL text.
    const char* params[] = {options.month.c_str()};
    PGresult* result = PQexecParams(link->connection(), sql, 1, nullptr, params, nullptr, nullptr, 0);
    if (result == nullptr || PQresultStatus(result) != PGRES_TUPLES_OK) {
        std::string text = result ? PQresultErrorMessage(result) : PQerrorMessage(link->connection());
        while (!text.empty() && text.back() == '\n') text.pop_back();
        std::fprintf(stderr, "pbxlink-host chain-report: %s\n", text.c_str());
        PQclear(result);
        return 1;
    }
    // Also the index of the currency column: 1 for stations and days, 2 for extensions, where the
    // cost is then column 5.
    const int keys = static_cast<int>(heads.size());
    std::vector<ReportRow> rows;
    for (int r = 0; r < PQntuples(result); ++r) {
        ReportRow row;
        for (int k = 0; k < keys; ++k) row.keys.push_back(ValidUtf8(PQgetvalue(result, r, k)));
        row.currency = PQgetvalue(result, r, keys);
        row.calls = std::strtoll(PQgetvalue(result, r, keys + 1), nullptr, 10);
        row.pulses = std::strtoll(PQgetvalue(result, r, keys + 2), nullptr, 10);
        int64_t micros = 0;
        // sum() over nothing but NULL costs is itself NULL, and PQgetvalue would show that as an
        // empty string.
        if (!PQgetisnull(result, r, keys + 3) && NumericMicros(PQgetvalue(result, r, keys + 3), micros))
            row.costMicros = micros;
        rows.push_back(std::move(row));
    }
    PQclear(result);

    // An amount is shown only together with its currency. The empty string for a missing one
    // becomes null in JSON, an empty field in CSV and "-" in the table.
    auto cost = [](const ReportRow& row) {
        return row.costMicros && !row.currency.empty() ? FormatMoney(*row.costMicros, row.currency) : std::string();
    };
    std::string out;
    if (options.form == ReportForm::kJson) {
        nlohmann::ordered_json list = nlohmann::ordered_json::array();
        for (const auto& row : rows) {
            nlohmann::ordered_json item;
            for (int k = 0; k < keys; ++k) item[heads[k]] = row.keys[k];
            item["currency"] = row.currency.empty() ? nlohmann::ordered_json() : nlohmann::ordered_json(row.currency);
            item["calls"] = row.calls;
            item["pulses"] = row.pulses;
            item["cost"] = cost(row).empty() ? nlohmann::ordered_json() : nlohmann::ordered_json(cost(row));
            list.push_back(item);
        }
        nlohmann::ordered_json doc;
        doc["month"] = options.month;
        doc["rows"] = list;
        out = JsonText(doc, JsonLayout::kIndented);
    } else if (options.form == ReportForm::kCsv) {
        for (const auto& h : heads) out += h + ",";
        out += "currency,calls,pulses,cost\r\n";
        for (const auto& row : rows) {
            for (const auto& k : row.keys) out += pbxcsv::CsvCellText(k) + ",";
            out += pbxcsv::CsvCellText(row.currency) + "," + std::to_string(row.calls) + "," +
                   std::to_string(row.pulses) + "," + cost(row) + "\r\n";
        }
    } else {
        std::vector<std::vector<std::string>> cells;
        std::vector<std::string> head = heads;
        // The table puts the currency after the cost, unlike the other two forms, so that it
        // stands beside the amount.
        for (const char* h : {"calls", "pulses", "cost", "currency"}) head.push_back(h);
        cells.push_back(head);
        for (const auto& row : rows) {
            std::vector<std::string> line = row.keys;
            line.push_back(std::to_string(row.calls));
            line.push_back(std::to_string(row.pulses));
            line.push_back(cost(row).empty() ? "-" : cost(row));
            line.push_back(row.currency.empty() ? "-" : row.currency);
            cells.push_back(line);
        }
        // The heading line is part of cells, so a column is at least as wide as its title.
        std::vector<size_t> width(head.size(), 0);
        for (const auto& line : cells)
            for (size_t i = 0; i < line.size(); ++i) width[i] = std::max(width[i], line[i].size());
        out = "Calls of " + options.month + "\n";
        for (const auto& line : cells) {
            for (size_t i = 0; i < line.size(); ++i) {
                // Only calls, pulses and cost are set to the right. With two keys these are
                // columns 2 to 4; the keys and the last column, the currency, stay left.
                const bool number = i >= static_cast<size_t>(keys) && i < line.size() - 1;
                out += (i ? "  " : "") + Padded(line[i], width[i], number);
            }
            out += "\n";
        }
        if (rows.empty()) out += "(no calls)\n";
    }
    std::fwrite(out.data(), 1, out.size(), stdout);
    return 0;
}

}  // namespace pbxhost

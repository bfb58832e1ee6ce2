/*
 * Gathers one extension's calls of a period into a Bill and writes it out as aligned text or CSV.
 * ReadBill checks the days, then adds up pulses, seconds and rounded costs per currency as the
 * calls come in; BillText and BillCsv only format that result. Amounts stay in whole micros until
 * they are printed.
 */
#include "station/billing.h"

#include <cstdio>
#include <map>

#include "station/money.h"
#include "station/csv_export.h"

namespace pbxhost {

bool ReadBill(Reader& reader, const std::string& extension, const std::string& from, const std::string& to, Bill& bill,
              std::string& error) {
    if (!IsIsoDate(from) || !IsIsoDate(to)) {
        error = "days are written YYYY-MM-DD";
        return false;
    }
    // Comparing the texts is enough, as dates written YYYY-MM-DD sort by time. The same day twice
    // is a valid period of one day.
    if (to < from) {
        error = "the period ends before it starts";
        return false;
    }
    // Filled apart and moved into bill only at the end, so a failed read leaves the caller's bill
    // as it was.
    Bill result;
    result.extension = extension;
    result.from = from;
    result.to = to;
    std::map<std::string, int64_t> totals;
    const CallFilter filter{from, to, extension};
    const bool ok = ReadCalls(reader, filter, CallOrder::kAsStarted, std::nullopt, 0,
                              [&](const CallRow& call, std::string&) {
                                  result.pulses += call.pulses;
                                  result.durationSeconds += call.durationSeconds;
                                  // The total is what the lines show added up, not the exact sum rounded.
                                  const std::string currency = call.currency.value_or("");
                                  // Two calls of 104000 micros in EUR each show as 0.10 and total
                                  // 0.20, whereas their exact sum, 0.208, would give 0.21.
                                  if (call.costMicros) totals[currency] += RoundedToMinorUnit(*call.costMicros, currency);
                                  else ++result.callsWithoutCost;
                                  result.calls.push_back(call);
                                  return true;
                              },
                              error);
    if (!ok) return false;
    for (const auto& [currency, micros] : totals) result.totals.push_back({currency, micros});
    bill = std::move(result);
    return true;
}

namespace {

// Hours are not split into days: 3725 seconds give 1:02:05 and 90000 give 25:00:00.
std::string Duration(int64_t seconds) {
    char text[32];
    std::snprintf(text, sizeof text, "%lld:%02lld:%02lld", static_cast<long long>(seconds / 3600),
                  static_cast<long long>(seconds / 60 % 60), static_cast<long long>(seconds % 60));
    return text;
}

// Width counts bytes, not characters. A text that fills the width is returned whole, with no blank
// added, rather than cut.
std::string Padded(std::string text, size_t width, bool right = false) {
    if (text.size() >= width) return text;
    return right ? std::string(width - text.size(), ' ') + text : text + std::string(width - text.size(), ' ');
}

}  // namespace

std::string BillText(const Bill& bill) {
    std::string text = "Calls from extension " + bill.extension + ", " + bill.from + " to " + bill.to + "\n\n";
    // These widths must match the ones in the loop below, or the headings no longer stand over
    // their columns.
    text += Padded("Started", 21) + Padded("Number", 22) + Padded("Duration", 8, true) + Padded("Pulses", 8, true) +
            Padded("Cost", 16, true) + "\n";
    for (const auto& call : bill.calls) {
        const std::string when = call.callStart ? *call.callStart : "(unknown start)";
        const std::string cost =
            call.costMicros ? FormatMoney(*call.costMicros, call.currency.value_or("")) + " " + call.currency.value_or("") : "(no price)";
        text += Padded(when, 21) + Padded(call.dialledNumber, 22) + Padded(Duration(call.durationSeconds), 8, true) +
                Padded(std::to_string(call.pulses), 8, true) + Padded(cost, 16, true) + "\n";
    }
    // Calls without a cost are in these three figures too; only the totals leave them out.
    text += "\n" + std::to_string(bill.calls.size()) + " call(s), " + Duration(bill.durationSeconds) + ", " +
            std::to_string(bill.pulses) + " pulse(s)\n";
    if (bill.totals.empty()) text += "Total: nothing priced\n";
    for (const auto& total : bill.totals) text += "Total: " + FormatMoney(total.costMicros, total.currency) + " " + total.currency + "\n";
    if (bill.callsWithoutCost > 0)
        text += std::to_string(bill.callsWithoutCost) + " call(s) charged before a pulse price was set: not in the total\n";
    return text;
}

std::string BillCsv(const Bill& bill, CsvForm form, const ExportWords& words) {
    std::string csv = CsvHead(form, words);
    const char* totalWord = form == CsvForm::kSpreadsheet ? words.total : "total";
    for (const auto& call : bill.calls) csv += CsvLine(call, form);
    const std::string s = CsvSeparator(form);
    for (const auto& total : bill.totals) {
        // Three empty fields put the extension in the fourth column, so the order here must agree
        // with CsvHead and CsvLine. Duration and pulses are those of the whole bill and repeat on
        // each currency's line.
        csv += s + s + s + CsvText(bill.extension) + s + CsvText(totalWord) + s + std::to_string(bill.durationSeconds) +
               s + std::to_string(bill.pulses) + s + CsvAmount(total.costMicros, total.currency, form) + s +
               CsvText(total.currency) + "\r\n";
    }
    return csv;
}

}  // namespace pbxhost

// The chain's two commands of head office: central-init makes or upgrades
// the central schema, chain-report sums a month's calls from its views.
#pragma once

#include <string>

namespace pbxhost {

struct CentralInitOptions {
    std::string conninfo;
    std::string passwordFile;  // empty: libpq's own
};

enum class ReportBy { kStation, kDay, kExtension };
enum class ReportForm { kTable, kCsv, kJson };

struct ChainReportOptions {
    std::string conninfo;
    std::string passwordFile;
    std::string month;  // YYYY-MM
    ReportBy by = ReportBy::kStation;
    ReportForm form = ReportForm::kTable;
};

// The exit status: 0 done, 1 the database could not be reached or refused.
int CentralInit(const CentralInitOptions& options);
int ChainReport(const ChainReportOptions& options);

// "12.345000" (PostgreSQL's numeric) as millionths; false for anything else.
bool NumericMicros(const std::string& text, int64_t& micros);

}  // namespace pbxhost

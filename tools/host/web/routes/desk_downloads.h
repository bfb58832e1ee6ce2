// What the downloads (/calls.csv, /bill.csv, /calls.xlsx, /bill.xlsx) share
// beyond the server: the file's name, the words of the clerk's language,
// and the workbook made for a request.
#pragma once

#include <memory>
#include <string>

#include "station/csv_export.h"
#include "station/export_words.h"
#include "station/workbook.h"
#include "web/routes/desk_context.h"
#include "web/texts/desk_language.h"
#include "web/data/desk_period.h"
#include "web/texts/desk_texts.h"

namespace pbxhost {

constexpr char kWorkbookType[] = "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet";

// "calls-2026-12-01-2026-12-31" or "bill-101-...", without its ending.
std::string DownloadName(const ExportFilter& filter, bool bill);

const ExportWords& DownloadWords(DeskLanguage language);

// "Pozivi, soba 101, od 01.12.2026. do 31.12.2026.": what a printed page's head says.
std::string WorkbookTitle(DeskLanguage language, const ExportFilter& filter);

// The workbook of the period a query asks for: the calls (bill false) or a
// room's bill, which needs an extension and both days. 200 with the file,
// or the status to answer with and what to say.
int MakeDeskWorkbook(DeskContext& desk, const QueryValue& query, DeskLanguage language, bool bill,
                     std::unique_ptr<WorkbookFile>& file, std::string& name, DeskSay& fault);

}  // namespace pbxhost

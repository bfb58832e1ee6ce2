// A workbook read back as a spreadsheet program reads it: Debian's openpyxl
// (python3-openpyxl) through support/read_workbook.py.
#pragma once

#include <nlohmann/json.hpp>

#include <string>

namespace pbxhost::testing {

// Empty when Python or openpyxl is missing (why says so).
std::string WorkbookReaderMissing();

// {"sheets": [{"name", "rows": [[{"type", "value", "format", "result"}]],
// "orientation", "fit_to_page", "fit_width", "fit_height", "title_rows",
// "header_left", "header_right"}]}; a discarded value when it cannot be read.
nlohmann::json ReadWorkbook(const std::string& path, std::string& error);

}  // namespace pbxhost::testing

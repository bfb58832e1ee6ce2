// The workbook in a build without libxlsxwriter (PBXLINK_HOST_WORKBOOK=OFF).
#include "station/workbook.h"

namespace pbxhost {

bool WorkbookWriterBuilt() { return false; }

std::unique_ptr<WorkbookFile> WriteCallsWorkbook(Reader&, const WorkbookRequest&, long& rows, std::string& error) {
    rows = 0;
    error = "this build of pbxlink-host has no workbook writer (it was built without libxlsxwriter)";
    return nullptr;
}

}  // namespace pbxhost

// Every option of pbxlink-host, a table for each command: parsing, --help
// and the settings file all read them.
#pragma once

#include "app/host_options.h"
#include "app/option_kinds.h"

namespace pbxhost {

// The options that choose the link: one of them at most, and one on the
// command line sets the settings file's aside.
constexpr const char* kLinkGroup = "link";

// What every command takes, and only on the command line: --help, --version, --config.
const OptionTable<Command>& GeneralOptionTable();
const OptionTable<RunOptions>& RunOptionTable();
const OptionTable<ExportOptions>& ExportOptionTable();
const OptionTable<QueueOptions>& QueueOptionTable();
const OptionTable<StatusOptions>& StatusOptionTable();
const OptionTable<BackupOptions>& BackupOptionTable();
const OptionTable<BillOptions>& BillOptionTable();
const OptionTable<RestoreOptions>& RestoreOptionTable();
const OptionTable<LogOptions>& LogOptionTable();
const OptionTable<CentralInitOptions>& CentralInitOptionTable();
const OptionTable<ChainReportOptions>& ChainReportOptionTable();

}  // namespace pbxhost

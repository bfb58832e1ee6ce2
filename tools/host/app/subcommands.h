// The commands beside the run, for the operator and scripts: queue, status,
// backup, bill. Each returns the program's exit status.
#pragma once

#include "app/host_options.h"

namespace pbxhost {

// 0 queued, 2 a bad order, 1 the database could not take it.
int QueueOrderLine(const QueueOptions& options);
// 0, or 1 when the database cannot be read.
int ShowStatus(const StatusOptions& options);
// 0 when the copy was made and opens as a sound database of this host.
int MakeBackup(const BackupOptions& options);
int PrintBill(const BillOptions& options);

}  // namespace pbxhost

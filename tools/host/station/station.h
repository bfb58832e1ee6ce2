// The station's interfaces for the rest of the host (the web front desk
// among them). Orders go into an open Store, which is safe to use from any
// thread while a run goes on; what is only read is read through a Reader
// (store/reader.h), a read-only connection of the caller's own.
//
//   order_queue.h     QueueOrder(store, "wake 101 07:30", id, message) -> kQueued | kBad | kFailed,
//                     or QueueOrder(store, order, id, message) of an order parsed from a form's fields;
//                     ReadOrders(reader, OrderQuery, rows, error), from store/order_rows.h
//   station_status.h  StationStatus, ReadStatus(reader, status, error), ApplyLive(status, snapshot),
//                     StatusJson(status), StatusText(status)
//   live_state.h      LiveState: the running host's link condition and driver facts, updated by
//                     the run (RunHost takes one), read with Snapshot()
//   billing.h         Bill, ReadBill(reader, extension, fromDay, toDay, bill, error), BillText, BillCsv
//   csv_export.h      ExportCalls(reader, filter, sink, rows, error): the CSV with the cost column
//   money.h           ParseAmount, FormatMoney (millionths, shown at the minor unit), IsCurrencyCode
//   store/store_schema.h the schema; call_records.cost_micros and currency hold each call's cost
//   store/call_records.h CallRow, and every query of calls by the day they belong to
#pragma once

#include "station/billing.h"
#include "station/csv_export.h"
#include "station/live_state.h"
#include "station/money.h"
#include "station/order_queue.h"
#include "station/station_status.h"

/*
 * Answers the API's JSON requests and the CSV and workbook downloads. A handler first checks the
 * query or body and refuses with 400, then does its reading through DeskContext::Read or its
 * queueing through DeskContext::Queue, and only then fills in the answer. JSON answers and the CSV
 * bill are made whole in memory, the CSV of calls is read while it is being sent, and a workbook
 * is finished as a file before sending starts. The handlers share one DeskApi, which holds
 * references to the context and the gate.
 */
#include "web/routes/desk_api_routes.h"

#include <nlohmann/json.hpp>

#include <cstdio>
#include <cstdlib>
#include <memory>

#include "station/billing.h"
#include "station/csv_export.h"
#include "station/station_status.h"
#include "web/renderers/desk_json.h"
#include "web/routes/desk_downloads.h"
#include "web/routes/desk_orders.h"
#include "web/data/desk_period.h"

namespace pbxhost {
namespace {

// Keeps no data of a request in its members, so one object can serve requests on several answering
// threads; what they share lies in the context and the gate.
class DeskApi {
public:
    DeskApi(DeskContext& d, DeskGate& g) : desk(d), gate(g) {}

    DeskLanguage Language(const DeskRequest& req) const { return RequestLanguage(req, desk.settings.language); }
    // The JSON routes refuse in JSON and the downloads in plain text through PlainError, both in
    // the language of the request.
    void JsonError(const DeskRequest& req, DeskResponse& res, int status, const DeskSay& say) const {
        Json(res, status, ErrorJson(say, Language(req)));
    }
    void PlainError(const DeskRequest& req, DeskResponse& res, int status, const DeskSay& say) const {
        Plain(res, status, MessageText(Language(req), say));
    }

    // An order passes the gate's check for posts, the JSON parser, the type check of its fields
    // and OrderFromFields before it reaches the queue. Each stage that refuses has already filled
    // in the answer, so the method just returns.
    void ApiPostOrder(const DeskRequest& req, DeskResponse& res) {
        if (!gate.ApiPostAllowed(req, res)) return;
        // The false turns exceptions off: broken JSON comes back as a discarded value and is
        // answered with 400 here, instead of ending as a 500 in DeskAnswers::Answer.
        const nlohmann::json body = nlohmann::json::parse(req.body, nullptr, false);
        if (body.is_discarded() || !body.is_object()) {
            JsonError(req, res, 400, {&DeskMessages::bodyNotObject, {}});
            return;
        }
        // A number would lose an extension's leading zeros: say so rather than read it as empty.
        static const std::pair<const char*, const char*> kFields[] = {
            {"kind", "wake"}, {"extension", "101"}, {"value", "07:30"}, {"class_code", "A"}, {"time", "07:30"}};
        // Only fields that are present are checked; a missing one passes and is later read as
        // empty. For an extension sent as the number 101, the refusal names the field, shows the
        // example "101" and quotes what was sent. A null is refused in the same way, as it is no
        // string.
        for (const auto& [name, example] : kFields) {
            const auto it = body.find(name);
            if (it != body.end() && !it->is_string()) {
                JsonError(req, res, 400, {&DeskMessages::fieldNotString, {name, example, it->dump()}});
                return;
            }
        }
        auto text = [&body](const char* name) {
            const auto it = body.find(name);
            return it != body.end() && it->is_string() ? it->get<std::string>() : std::string();
        };
        const std::string kind = text("kind");
        std::string value = text("value");
        // The field value wins if it has text. Otherwise a class order takes class_code and any
        // other kind takes time, so kind "wake" with time "07:30" gives the value "07:30".
        if (value.empty()) value = kind == "class" ? text("class_code") : text("time");
        HostOrder command;
        DeskSay fault;
        std::string message;
        int64_t id = 0;
        if (!OrderFromFields(kind, text("extension"), value, command, fault)) {
            JsonError(req, res, 400, fault);
            return;
        }
        const OrderResult queued = desk.Queue(req, command, id, message);
        if (queued == OrderResult::kBad) {
            Json(res, 400, ErrorJson(message));  // the queue checks the line as the fields were: not reached
        } else if (queued == OrderResult::kFailed) {
            // The order itself was well formed and the queue failed, hence 503 and not 400, with
            // the queue's own message.
            JsonError(req, res, 503, {&DeskMessages::notQueued, {message}});
        } else {
            Json(res, 201, QueuedJson(id, Describe(command)));
        }
    }

    void ApiCalls(const DeskRequest& req, DeskResponse& res) {
        DeskPeriod period;
        DeskSay fault;
        std::string error;
        int limit = 500, offset = 0;
        const QueryValue query = [&req](const std::string& name) { return Param(req, name); };
        // The chain stops at the first check that fails, so fault describes that one. A limit of 0
        // is accepted here, whereas ApiList demands at least 1.
        if (!PeriodFromQuery(query, Today(), period, fault) || !NumberParam(req, "limit", 0, 5000, limit, fault) ||
            !NumberParam(req, "offset", 0, 100000000, offset, fault)) {
            JsonError(req, res, 400, fault);
            return;
        }
        CallsView view;
        // Read hands its own error string on to the work as e, so a failure to open the database
        // and a failed query both end up in error.
        if (!desk.Read([&](DeskReader& r, std::string& e) { return r.Calls(period.filter, limit, offset, view, e); },
                       error)) {
            JsonError(req, res, 500, {&DeskMessages::databaseUnreadable, {error}});
            return;
        }
        Json(res, 200, CallsJson(period, view, limit, offset));
    }

    void ApiStatus(const DeskRequest& req, DeskResponse& res) {
        StationStatus status;
        std::string error;
        if (!desk.Read([&](DeskReader& r, std::string& e) { return ReadStatus(r.reader(), status, e); }, error)) {
            JsonError(req, res, 500, {&DeskMessages::databaseUnreadable, {error}});
            return;
        }
        // The live state is laid over what the database says. It is taken after Read has returned,
        // so the connection is already free by then.
        ApplyLive(status, desk.live.Snapshot());
        Json(res, 200, StatusJson(status));
    }

    // Serves two routes: orders true lists the orders, false the wake-up reports. Both share the
    // limit and the error answer.
    void ApiList(const DeskRequest& req, DeskResponse& res, bool orders) {
        int limit = 100;
        std::string error;
        DeskSay fault;
        if (!NumberParam(req, "limit", 1, 1000, limit, fault)) {
            JsonError(req, res, 400, fault);
            return;
        }
        bool ok;
        std::string body;
        if (orders) {
            OrderQuery query;
            query.limit = limit;
            // A parameter that is absent leaves its field as OrderQuery sets it, which is not the
            // same as passing an empty text.
            if (req.has_param("state")) query.state = req.get_param_value("state");
            if (req.has_param("extension")) query.extension = req.get_param_value("extension");
            std::vector<OrderRow> list;
            ok = desk.Read([&](DeskReader& r, std::string& e) { return ReadOrders(r.reader(), query, list, e); },
                           error);
            body = OrdersJson(list);
        } else {
            std::vector<DeskWakeUp> reports;
            ok = desk.Read([&](DeskReader& r, std::string& e) { return r.WakeUps(limit, reports, e); }, error);
            body = WakeUpsJson(reports);
        }
        // The body was made before the result is looked at; after a failed read it is dropped and
        // only the error goes out.
        if (!ok) JsonError(req, res, 500, {&DeskMessages::databaseUnreadable, {error}});
        else Json(res, 200, body);
    }

    // Everything that can be refused with a status is checked before any header is set, so a
    // refusal is never offered as an attachment. The bill is then sent whole, the calls as a
    // stream.
    void Csv(const DeskRequest& req, DeskResponse& res, bool bill) {
        DeskPeriod period;
        std::string error;
        DeskSay fault;
        const QueryValue query = [&req](const std::string& name) { return Param(req, name); };
        if (!PeriodFromQuery(query, Today(), period, fault)) {
            PlainError(req, res, 400, fault);
            return;
        }
        const std::string formName = req.get_param_value("form");
        // An empty form means rfc4180. Any other unknown name is refused rather than quietly given
        // the default.
        if (!formName.empty() && formName != "rfc4180" && formName != "spreadsheet") {
            PlainError(req, res, 400, {&DeskMessages::csvForm, {}});
            return;
        }
        const CsvForm form = formName == "spreadsheet" ? CsvForm::kSpreadsheet : CsvForm::kRfc4180;
        const ExportWords& words = DownloadWords(Language(req));
        std::string body;
        if (bill) {
            // These optionals are dereferenced in the read below, so a bill without a room or
            // without both days has to end here.
            if (!period.filter.extension || !period.filter.from || !period.filter.to) {
                PlainError(req, res, 400, {&DeskMessages::billNeeds, {}});
                return;
            }
            Bill b;
            if (!desk.Read([&](DeskReader& r, std::string& e) {
                    return ReadBill(r.reader(), *period.filter.extension, *period.filter.from, *period.filter.to, b, e);
                }, error)) {
                PlainError(req, res, 500, {&DeskMessages::databaseUnreadable, {error}});
                return;
            }
            body = BillCsv(b, form, words);
        }
        res.set_header("Content-Disposition", "attachment; filename=\"" + DownloadName(period.filter, bill) + ".csv\"");
        if (bill) {
            res.set_content(body, "text/csv; charset=utf-8");
            return;
        }
        // Streamed as it is read, so that a year's download takes no more memory than a day's.
        const ExportFilter filter = period.filter;
        // The provider may run after Csv has returned, so it takes the filter and the form as
        // copies. The words go in by pointer and must therefore outlive the download.
        const ExportWords* w = &words;
        res.set_chunked_content_provider("text/csv; charset=utf-8", [this, filter, form, w](DeskSink& out) {
            std::string pending, why;
            // Gathers the small pieces of text into writes of at least 64 KiB, 65,536 bytes. With
            // pieces of 100 bytes, 655 make 65,500 and wait; the next brings 65,600 and all of it
            // is written. A failed write returns false to the export.
            const TextSink sink = [&out, &pending](const std::string& text) {
                pending += text;
                if (pending.size() < 64 * 1024) return true;
                const bool written = out.write(pending.data(), pending.size());
                pending.clear();
                return written;
            };
            // What is left below 64 KiB is written only after the export has succeeded, and not at
            // all if nothing is left.
            const bool ok = ExportToSink(filter, form, *w, sink, why) &&
                            (pending.empty() || out.write(pending.data(), pending.size()));
            if (!ok) {
                desk.console.Problem("host: the front desk's CSV download stopped: " + why);
                return false;  // the connection ends: the client sees a cut download, not a whole one
            }
            out.done();
            return true;
        });
    }

    // The export's own text, read on a connection of the desk's so that a
    // long download never holds up the host's commits.
    bool ExportToSink(const ExportFilter& filter, CsvForm form, const ExportWords& words, const TextSink& sink,
                      std::string& error) {
        long rows = 0;
        // The connection stays out of the pool for the whole download; other requests meanwhile
        // take or open another.
        return desk.Read(
            [&](DeskReader& r, std::string& e) { return ExportCalls(r.reader(), filter, sink, rows, e, form, words); },
            error);
    }

    // Made whole first (libxlsxwriter writes a file), so that a failure is an
    // answer of its own; then sent from the file.
    void Workbook(const DeskRequest& req, DeskResponse& res, bool bill) {
        const QueryValue query = [&req](const std::string& name) { return Param(req, name); };
        std::unique_ptr<WorkbookFile> made;
        std::string name;
        DeskSay fault;
        // name already has its ending here, unlike the CSV name, which gets ".csv" in Csv.
        const int status = MakeDeskWorkbook(desk, query, Language(req), bill, made, name, fault);
        if (status != 200) {
            PlainError(req, res, status, fault);
            return;
        }
        // Shared ownership lets the provider be copied, which a unique_ptr inside it would
        // prevent, and keeps the file alive until the last copy is gone.
        const std::shared_ptr<WorkbookFile> file = std::move(made);
        res.set_header("Content-Disposition", "attachment; filename=\"" + name + "\"");
        res.set_chunked_content_provider(kWorkbookType, [this, file](DeskSink& out) {
            std::string why;
            // By now the answer has begun, so a failure can no longer become an error status: it
            // is reported on the console and the stream is cut.
            if (!file->SendTo([&out](const std::string& piece) { return out.write(piece.data(), piece.size()); }, why)) {
                desk.console.Problem("host: the front desk's workbook download stopped: " + why);
                return false;
            }
            out.done();
            return true;
        });
    }

private:
    DeskContext& desk;
    DeskGate& gate;
};

}  // namespace

void AddApiRoutes(DeskRoutes& routes, DeskContext& desk, DeskGate& gate) {
    // Each handler holds a share of the DeskApi, so it lives as long as any of these routes and
    // needs no other owner.
    const auto api = std::make_shared<DeskApi>(desk, gate);
    routes.Get("/calls.csv", [api](const DeskRequest& req, DeskResponse& res) { api->Csv(req, res, false); });
    routes.Get("/bill.csv", [api](const DeskRequest& req, DeskResponse& res) { api->Csv(req, res, true); });
    routes.Get("/calls.xlsx", [api](const DeskRequest& req, DeskResponse& res) { api->Workbook(req, res, false); });
    routes.Get("/bill.xlsx", [api](const DeskRequest& req, DeskResponse& res) { api->Workbook(req, res, true); });
    routes.Get("/api/status", [api](const DeskRequest& req, DeskResponse& res) { api->ApiStatus(req, res); });
    routes.Get("/api/calls", [api](const DeskRequest& req, DeskResponse& res) { api->ApiCalls(req, res); });
    routes.Get("/api/orders", [api](const DeskRequest& req, DeskResponse& res) { api->ApiList(req, res, true); });
    routes.Get("/api/wakeups", [api](const DeskRequest& req, DeskResponse& res) { api->ApiList(req, res, false); });
    routes.Post("/api/orders", [api](const DeskRequest& req, DeskResponse& res) { api->ApiPostOrder(req, res); });
}

}  // namespace pbxhost

// The workbook written with libxlsxwriter.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <xlsxwriter.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <vector>

#include "station/money.h"
#include "station/workbook.h"

namespace pbxhost {
namespace {

// The values are the sheet's column numbers, from 0 at the left, and kColumns is their count. The
// widths in NewSheet and the heads in words_.columns are indexed by them, so the three must keep
// one order.
enum Column { kId, kStart, kReceived, kExtension, kNumber, kDuration, kPulses, kCost, kCurrency, kColumns };

// A directory only this process may enter, and everything in it gone at the end.
class PrivateDirectory {
public:
    PrivateDirectory() {
        const char* base = std::getenv("TMPDIR");
        std::string pattern = std::string(base && *base ? base : "/tmp") + "/pbxlink-workbook-XXXXXX";
        // mkdtemp replaces the X's in pattern itself, so only afterwards is it the real path. On a
        // failure path_ stays empty, which is what the caller tests and what keeps the destructor
        // from removing anything.
        if (mkdtemp(pattern.data()) != nullptr) path_ = pattern;
        else error_ = pattern + ": " + std::strerror(errno);
    }
    ~PrivateDirectory() {
        // The files go first, as rmdir takes only an empty directory. A descriptor still open on
        // one of them stays readable.
        for (const std::string& file : files_) unlink(file.c_str());
        if (!path_.empty()) rmdir(path_.c_str());
    }
    const std::string& path() const { return path_; }
    const std::string& error() const { return error_; }
    // Only names the file and notes it for removal; the caller creates it.
    std::string File(const std::string& name) {
        files_.push_back(path_ + "/" + name);
        return files_.back();
    }

private:
    std::string path_, error_;
    std::vector<std::string> files_;
};

// What the exchange sent is stored as it came; a workbook's XML takes only
// valid UTF-8 (libxlsxwriter escapes the control characters itself).
std::string ValidUtf8(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    const auto* s = reinterpret_cast<const unsigned char*>(text.data());
    const size_t n = text.size();
    for (size_t i = 0; i < n;) {
        const unsigned char c = s[i];
        // The lead byte gives the length: 0xC3 >> 5 is 6, so two bytes. A continuation byte or
        // anything from 0xF8 up gives 0 and is refused.
        size_t length = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
        // The character must fit in what is left of the text; 0xC0 and 0xC1 could only begin an
        // overlong form of an ASCII character.
        bool ok = length > 0 && i + length <= n && !(length == 2 && c < 0xC2);
        for (size_t k = 1; ok && k < length; ++k) ok = (s[i + k] & 0xC0) == 0x80;
        if (ok && length == 3) {
            const unsigned second = s[i + 1];
            ok = !(c == 0xE0 && second < 0xA0) && !(c == 0xED && second >= 0xA0);  // overlong, surrogates
        }
        // 0xF0 needs a second byte from 0x90, or the character would have fitted in three; past
        // 0xF4 0x8F lie values above U+10FFFF, the end of Unicode.
        if (ok && length == 4) {
            const unsigned second = s[i + 1];
            ok = !(c == 0xF0 && second < 0x90) && !(c == 0xF4 && second >= 0x90) && c <= 0xF4;
        }
        if (ok) {
            out.append(text, i, length);
            i += length;
        } else {
            // One bad byte becomes U+FFFD and reading resumes at the very next byte, so good text
            // after it is kept: the bytes E9 74 come out as U+FFFD and "t".
            out += "\xEF\xBF\xBD";
            ++i;
        }
    }
    return out;
}

// A page header's text: '&' starts a code there, and the whole header may
// hold 255 characters, so the title is cut first, between characters.
std::string HeaderText(std::string text) {
    constexpr size_t kLongest = 100;
    if (text.size() > kLongest) {
        // The cut steps back over continuation bytes to the start of a character: one that takes
        // bytes 99 and 100 is dropped whole, and 99 bytes remain.
        size_t cut = kLongest;
        while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
        text.resize(cut);
    }
    std::string out;
    for (char c : ValidUtf8(text)) {
        out += c;
        if (c == '&') out += '&';
    }
    return out;
}

bool ToDateTime(const std::string& text, lxw_datetime& when) {
    int year, month, day, hour, minute, second;
    char after;
    // Exactly six fields must be read. The last %c is there to catch anything after the seconds:
    // "2024-05-01 10:20:30Z" gives seven, is refused, and Time then writes it as text.
    if (std::sscanf(text.c_str(), "%4d-%2d-%2d %2d:%2d:%2d%c", &year, &month, &day, &hour, &minute, &second, &after) != 6)
        return false;
    when = lxw_datetime{year, month, day, hour, minute, static_cast<double>(second)};
    return true;
}

// Row and column count from 0 here and the name from 1: row 1, column kDuration (5) is "F2".
std::string CellName(lxw_row_t row, lxw_col_t column) {
    char name[32];
    lxw_rowcol_to_cell(name, row, column);
    return name;
}

// A string inside a formula, where a quotation mark is written twice: a"b becomes "a""b".
std::string Quoted(const std::string& text) {
    std::string out = "\"";
    for (char c : text) out += c == '"' ? std::string("\"\"") : std::string(1, c);
    return out + "\"";
}

// The workbook while it is being filled: Add once for each call, in the order the lines shall
// stand, then Finish once. Sheets are opened as they are needed, and the sums kept along the way
// become the stored values of the total formulas. The request and its words are held by reference
// and must outlive the book.
class CallsBook {
public:
    CallsBook(const WorkbookRequest& request, const std::string& path, const std::string& tmpdir)
        : request_(request), words_(*request.words) {
        lxw_workbook_options options{};
        // In this mode a row is written out as soon as a later one is begun and cannot be touched
        // again. So rows are only ever filled downwards, and the totals stand below the calls.
        options.constant_memory = LXW_TRUE;
        options.tmpdir = const_cast<char*>(tmpdir.c_str());
        book_ = workbook_new_opt(path.c_str(), &options);
        if (book_ == nullptr) return;
        head_ = workbook_add_format(book_);
        format_set_bold(head_);
        format_set_bottom(head_, LXW_BORDER_THIN);
        format_set_text_wrap(head_);
        text_ = workbook_add_format(book_);
        format_set_num_format(text_, "@");
        time_ = workbook_add_format(book_);
        format_set_num_format(time_, words_.dateTime);
        duration_ = workbook_add_format(book_);
        // The brackets let the hours run past a day: 90000 seconds shows as 25:00:00, not 1:00:00.
        format_set_num_format(duration_, "[h]:mm:ss");
        totalText_ = workbook_add_format(book_);
        format_set_bold(totalText_);
        format_set_top(totalText_, LXW_BORDER_THIN);
        totalDuration_ = workbook_add_format(book_);
        format_set_bold(totalDuration_);
        format_set_top(totalDuration_, LXW_BORDER_THIN);
        format_set_num_format(totalDuration_, "[h]:mm:ss");
        totalNumber_ = workbook_add_format(book_);
        format_set_bold(totalNumber_);
        format_set_top(totalNumber_, LXW_BORDER_THIN);
    }
    ~CallsBook() {
        if (book_ != nullptr && !closed_) {
            // libxlsxwriter frees a workbook only by closing it; what it writes is removed with its directory.
            workbook_close(book_);
        }
    }

    bool ok() const { return book_ != nullptr; }

    bool Add(const CallRow& call, std::string& error) {
        // With 1,000,000 lines to a sheet, call 1,000,001 opens the second one. The first call
        // opens the first sheet, so that none exists before it is needed.
        if (sheet_ == nullptr || line_ >= request_.linesPerSheet) {
            if (!NewSheet(error)) return false;
        }
        const lxw_row_t row = static_cast<lxw_row_t>(line_ + 1);
        Check(worksheet_write_number(sheet_, row, kId, static_cast<double>(call.id), nullptr));
        Time(row, kStart, call.callStart);
        Time(row, kReceived, call.receivedAt);
        Check(worksheet_write_string(sheet_, row, kExtension, ValidUtf8(call.callingExtension).c_str(), text_));
        Check(worksheet_write_string(sheet_, row, kNumber, ValidUtf8(call.dialledNumber).c_str(), text_));
        // Excel counts time in days: 90 seconds is 90 / 86400, which the format shows as 0:01:30.
        Check(worksheet_write_number(sheet_, row, kDuration, call.durationSeconds / 86400.0, duration_));
        Check(worksheet_write_number(sheet_, row, kPulses, static_cast<double>(call.pulses), nullptr));
        seconds_ += call.durationSeconds;
        pulses_ += call.pulses;
        // A call without a cost leaves both cells empty and enters no currency's total, though its
        // seconds and pulses are counted above.
        if (call.costMicros) {
            const std::string currency = call.currency.value_or("");
            // Rounded before it is written and summed, so that the total is the sum of the amounts
            // on the page: two calls each rounded from 0.124 to 0.12 total 0.24, not 0.248.
            const int64_t rounded = RoundedToMinorUnit(*call.costMicros, currency);
            Check(worksheet_write_number(sheet_, row, kCost, rounded / 1e6, Money(currency, false)));
            Check(worksheet_write_string(sheet_, row, kCurrency, ValidUtf8(currency).c_str(), text_));
            totals_[currency] += rounded;
        }
        ++line_;
        // The writes above only note their error through Check; here the first of them ends the
        // reading.
        if (failed_ != LXW_NO_ERROR) {
            error = std::string("the workbook could not be written: ") + lxw_strerror(failed_);
            return false;
        }
        return true;
    }

    // The totals after the last line, then the file closed.
    bool Finish(std::string& error) {
        // Without any call there is still a sheet, with its heads and totals of 0.
        if (sheet_ == nullptr && !NewSheet(error)) return false;
        lxw_row_t row = static_cast<lxw_row_t>(line_ + 1);
        // The filter ends at the last call, so that sorting or filtering does not take the total
        // line with it.
        if (line_ > 0) Check(worksheet_autofilter(sheet_, 0, 0, row - 1, kColumns - 1));
        const std::string extension = request_.filter.extension.value_or("");
        Check(worksheet_write_string(sheet_, row, kExtension, ValidUtf8(extension).c_str(), totalText_));
        Check(worksheet_write_string(sheet_, row, kNumber, words_.total, totalText_));
        // Ranges also records where the last sheet ends. The cost formulas below read ranges_
        // directly and rely on this having run first.
        Total(row, kDuration, "SUM(" + Ranges(kDuration) + ")", seconds_ / 86400.0, totalDuration_);
        Total(row, kPulses, "SUM(" + Ranges(kPulses) + ")", static_cast<double>(pulses_), totalNumber_);
        bool first = true;
        // The first currency shares the line of the duration and pulse totals; each further one
        // takes the next row down.
        for (const auto& [currency, micros] : totals_) {
            if (!first) ++row;
            first = false;
            std::string formula;
            // SUMIF takes a single range, unlike SUM, so each sheet gets its own and they are
            // added. Ten calls on a sheet named Calls give
            // SUMIF('Calls'!I2:I11,"EUR",'Calls'!H2:H11).
            for (const Range& r : ranges_) {
                formula += formula.empty() ? "" : "+";
                formula += "SUMIF(" + r.Of(kCurrency) + "," + Quoted(currency) + "," + r.Of(kCost) + ")";
            }
            Total(row, kCost, formula, micros / 1e6, Money(currency, true));
            Check(worksheet_write_string(sheet_, row, kCurrency, ValidUtf8(currency).c_str(), totalText_));
        }
        // Set before the call, as workbook_close frees the book even when it fails; the destructor
        // must not close it again.
        closed_ = true;
        const lxw_error closing = workbook_close(book_);
        // The file is put together only in closing, so a full disk may first show here. An earlier
        // error is kept in preference, being nearer the cause.
        if (failed_ == LXW_NO_ERROR) failed_ = closing;
        if (failed_ != LXW_NO_ERROR) {
            error = std::string("the workbook could not be written: ") + lxw_strerror(failed_);
            return false;
        }
        return true;
    }

private:
    // The calls of one sheet, from row 1 to last. As the heads take row 0, last is also the number
    // of calls, and 0 means none. The sheet's name is quoted because later ones have a space in
    // them.
    struct Range {
        std::string sheet;
        lxw_row_t last = 0;  // the sheet's last line
        std::string Of(int column) const {
            const auto c = static_cast<lxw_col_t>(column);
            return "'" + sheet + "'!" + CellName(1, c) + ":" + CellName(last, c);
        }
    };

    bool NewSheet(std::string& error) {
        if (sheet_ != nullptr) {
            // The full sheet's end must be recorded before line_ starts again at 0, or the total
            // formulas would miss its calls.
            ranges_.back().last = static_cast<lxw_row_t>(line_);
            Check(worksheet_autofilter(sheet_, 0, 0, ranges_.back().last, kColumns - 1));
        }
        // The first sheet has the plain name, the second has " 2" after it, and so on; the
        // formulas refer to the sheets by these same names.
        const std::string name = ranges_.empty() ? words_.calls : words_.calls + (" " + std::to_string(ranges_.size() + 1));
        sheet_ = workbook_add_worksheet(book_, name.c_str());
        if (sheet_ == nullptr) {
            error = "the workbook could not take another sheet";
            return false;
        }
        ranges_.push_back({name, 0});
        line_ = 0;
        // Ready to print: A4 across, as wide as the page, the heads on every page.
        worksheet_set_paper(sheet_, 9);
        worksheet_set_landscape(sheet_);
        // One page wide; the 0 leaves the number of pages down to the length of the sheet.
        worksheet_fit_to_pages(sheet_, 1, 0);
        worksheet_repeat_rows(sheet_, 0, 0);
        worksheet_freeze_panes(sheet_, 1, 0);
        // &L and &R begin the left and right parts. Only the title is escaped: words_.page goes in
        // as it stands, so a code in it stays a code.
        const std::string header = "&L" + HeaderText(request_.title) + "&R" + words_.page;
        Check(worksheet_set_header(sheet_, header.c_str()));
        static const double kWidths[kColumns] = {9, 19, 19, 9, 18, 10, 8, 11, 9};
        for (int c = 0; c < kColumns; ++c) {
            const auto column = static_cast<lxw_col_t>(c);
            worksheet_set_column(sheet_, column, column, kWidths[c], nullptr);
            Check(worksheet_write_string(sheet_, 0, column, words_.columns[c], head_));
        }
        if (failed_ != LXW_NO_ERROR) {
            error = std::string("the workbook could not be written: ") + lxw_strerror(failed_);
            return false;
        }
        return true;
    }

    // Every sheet's lines of a column, the last sheet's so far.
    std::string Ranges(int column) {
        // The last sheet is still growing, so its end is brought up to date at each call. Duration
        // over a full sheet and one of five calls reads 'Calls'!F2:F1000001,'Calls 2'!F2:F6.
        ranges_.back().last = static_cast<lxw_row_t>(line_);
        std::string text;
        for (const Range& r : ranges_)
            if (r.last > 0) text += (text.empty() ? "" : ",") + r.Of(column);
        return text;
    }

    // libxlsxwriter does not calculate formulas, so the sum kept in Add is stored beside each, for
    // programs that show a file without recalculating it. A book without calls has no range to sum
    // and gets the plain number.
    void Total(lxw_row_t row, int column, const std::string& formula, double value, lxw_format* format) {
        const auto c = static_cast<lxw_col_t>(column);
        if (line_ == 0 && ranges_.size() == 1) Check(worksheet_write_number(sheet_, row, c, value, format));
        else Check(worksheet_write_formula_num(sheet_, row, c, ("=" + formula).c_str(), format, value));
    }

    // No time leaves the cell empty; one that cannot be read as a date is kept as text, not lost.
    void Time(lxw_row_t row, int column, const std::optional<std::string>& text) {
        if (!text) return;
        lxw_datetime when{};
        const auto c = static_cast<lxw_col_t>(column);
        if (ToDateTime(*text, when)) Check(worksheet_write_datetime(sheet_, row, c, &when, time_));
        else Check(worksheet_write_string(sheet_, row, c, ValidUtf8(*text).c_str(), text_));
    }

    // The currency's own decimals, grouped thousands.
    lxw_format* Money(const std::string& currency, bool total) {
        const int digits = MinorUnitDigits(currency);
        // One format for each number of decimals, and another for totals, made at first use and
        // then shared by every line; the reference into the map is what stores it. Two decimals
        // give "#,##0.00", none "#,##0".
        lxw_format*& format = (total ? moneyTotal_ : money_)[digits];
        if (format == nullptr) {
            format = workbook_add_format(book_);
            format_set_num_format(format, digits > 0 ? ("#,##0." + std::string(digits, '0')).c_str() : "#,##0");
            if (total) {
                format_set_bold(format);
                format_set_top(format, LXW_BORDER_THIN);
            }
        }
        return format;
    }

    // Keeps the first error and ignores later ones, so a run of writes can be made without a test
    // after each.
    void Check(lxw_error result) {
        if (failed_ == LXW_NO_ERROR) failed_ = result;
    }

    const WorkbookRequest& request_;
    const ExportWords& words_;
    lxw_workbook* book_ = nullptr;
    lxw_worksheet* sheet_ = nullptr;
    lxw_format *head_ = nullptr, *text_ = nullptr, *time_ = nullptr, *duration_ = nullptr;
    lxw_format *totalText_ = nullptr, *totalDuration_ = nullptr, *totalNumber_ = nullptr;
    std::map<int, lxw_format*> money_, moneyTotal_;
    std::vector<Range> ranges_;
    int64_t line_ = 0;  // on the current sheet
    int64_t seconds_ = 0, pulses_ = 0;
    std::map<std::string, int64_t> totals_;  // rounded lines, by currency
    lxw_error failed_ = LXW_NO_ERROR;
    bool closed_ = false;
};

}  // namespace

bool WorkbookWriterBuilt() { return true; }

std::unique_ptr<WorkbookFile> WriteCallsWorkbook(Reader& reader, const WorkbookRequest& request, long& rows,
                                                 std::string& error) {
    rows = 0;
    const ExportFilter& filter = request.filter;
    if ((filter.from && !IsIsoDate(*filter.from)) || (filter.to && !IsIsoDate(*filter.to))) {
        error = "dates are written YYYY-MM-DD";
        return nullptr;
    }
    if (request.linesPerSheet < 1 || request.linesPerSheet > 1048575) {
        error = "a sheet holds 1 to 1048575 lines";
        return nullptr;
    }
    // Declared before the book, so it outlives it: on every return from here the file and
    // directory are removed after the book is closed.
    PrivateDirectory directory;
    if (directory.path().empty()) {
        error = "no private directory for the workbook: " + directory.error();
        return nullptr;
    }
    // Made here, so that it is the owner's alone before a byte is in it;
    // libxlsxwriter opens it again to write.
    const std::string path = directory.File("calls.xlsx");
    const int made = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (made < 0) {
        error = path + ": " + std::strerror(errno);
        return nullptr;
    }
    close(made);
    bool written = false;
    {
        // The inner block ends the book before the file is opened for reading. If the calls could
        // not all be read, its destructor still closes and frees it, and the partial file goes
        // with the directory.
        CallsBook book(request, path, directory.path());
        if (!book.ok()) {
            error = "the workbook could not be started";
            return nullptr;
        }
        // Finish runs only when every call was read and added. A false from Add stops the reading,
        // its reason passed on through stop, and rows counts only calls that were added.
        written = reader.Read(
                      [&](std::string& why) {
                          return ReadCalls(reader, filter, CallOrder::kAsStarted, std::nullopt, 0,
                                           [&](const CallRow& call, std::string& stop) {
                                               if (!book.Add(call, stop)) return false;
                                               ++rows;
                                               return true;
                                           },
                                           why);
                      },
                      error) &&
                  book.Finish(error);
    }
    if (!written) return nullptr;
    // Opened while the name still exists: the directory's destructor unlinks it on return, and the
    // open descriptor alone then keeps the contents.
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    struct stat info {};
    if (fd < 0 || fstat(fd, &info) != 0) {
        error = path + ": " + std::strerror(errno);
        if (fd >= 0) close(fd);
        return nullptr;
    }
    // From here the WorkbookFile owns the descriptor and closes it; on the failure above there is
    // no owner yet, so it is closed by hand.
    return std::make_unique<WorkbookFile>(fd, static_cast<int64_t>(info.st_size));
}

}  // namespace pbxhost

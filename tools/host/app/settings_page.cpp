/*
 * Builds a manual page in roff as one string: fixed sections around a settings section made by
 * walking RunOptionTable. Text from the table goes through Roff, help texts by way of Paragraph,
 * which escapes them line by line. The fixed text carries its escapes already and must not pass
 * through Roff, which would print its font changes as literal characters.
 */
#include "app/settings_page.h"

#include "app/host_options.h"
#include "app/option_tables.h"

namespace pbxhost {
namespace {

// Text as roff reads it literally: backslashes and dashes escaped, no line
// taken for a request.
std::string Roff(const std::string& text) {
    std::string out;
    bool lineStart = true;
    for (char c : text) {
        // roff takes a dot or quote for a request only at the start of a line; the zero-width \&
        // in front stops that, so ".conf" becomes "\&.conf".
        if (lineStart && (c == '.' || c == '\'')) out += "\\&";
        // \e prints a backslash, and \- prints a dash that can be copied into a shell, where a
        // bare one may be set as a hyphen.
        if (c == '\\') out += "\\e";
        else if (c == '-') out += "\\-";
        else out += c;
        lineStart = c == '\n';
    }
    return out;
}

// The help's lines as one paragraph; an indented line (an example) stays a line.
std::string Paragraph(const std::string& help) {
    std::string out;
    size_t start = 0;
    // With <= an empty help still makes one pass, and start then steps past the end and stops the
    // loop.
    while (start <= help.size()) {
        size_t end = help.find('\n', start);
        if (end == std::string::npos) end = help.size();
        const std::string line = help.substr(start, end - start);
        // "Days kept.\n  keep-days = 90" becomes "Days kept.", .br, "keep\-days = 90", .br, each
        // on its own line. Plain lines are joined by a space, but not after a newline, as roff
        // breaks the line at a leading blank.
        if (line.rfind("  ", 0) == 0) out += "\n.br\n" + Roff(line.substr(2)) + "\n.br\n";
        else out += (out.empty() || out.back() == '\n' ? "" : " ") + Roff(line);
        start = end + 1;
    }
    // The next macro has to start on a line of its own, so the paragraph must end in a newline.
    if (out.empty() || out.back() != '\n') out += "\n";
    return out;
}

}  // namespace

std::string SettingsPage(const std::string& version) {
    std::string page = ".TH PBXLINK\\-HOST.CONF 5 \"\" \"pbxlink " + Roff(version) + "\" \"File Formats\"\n";
    page += ".SH NAME\npbxlink\\-host.conf \\- the settings of a pbxlink station\n";
    page += ".SH SYNOPSIS\n" + Roff(kPackagedSettings) + "\n.br\n/etc/pbxlink/\\fINAME\\fR.conf\n";
    page += ".SH DESCRIPTION\n"
            "The settings of \\fBpbxlink\\-host\\fR(1): the service pbxlink\\-host.service runs\n"
            ".B pbxlink\\-host run \\-\\-config /etc/pbxlink/pbxlink\\-host.conf\n"
            "and each instance pbxlink\\-host@\\fINAME\\fR.service reads /etc/pbxlink/\\fINAME\\fR.conf.\n"
            "Every command given neither \\fB\\-\\-config\\fR nor \\fB\\-\\-database\\fR reads "
            "/etc/pbxlink/pbxlink\\-host.conf when it exists.\n"
            ".PP\n"
            "One \\fIname\\fR = \\fIvalue\\fR a line, the name of a long option of the run without its dashes; "
            "blanks around both are dropped; blank lines and lines starting with # are skipped. "
            "Settings that take no value read yes or no (true/false, on/off, 1/0); "
            "commands may be given more than once. "
            "An option on the command line wins over the file's; a link given there (simulate, serial, tcp) "
            "sets the file's link aside. "
            "config, help and version are for the command line alone. "
            "The other commands (status, queue, backup, restore, bill, log, export) take only database from the "
            "file.\n"
            ".PP\n"
            "A bad line is named with its file and line number, and the program ends with status 2 before "
            "anything is opened; the service is then not restarted.\n";
    page += ".SH SETTINGS\n";
    for (const auto& option : RunOptionTable()) {
        // An option with a heading opens a subsection, which also holds the options after it until
        // the next heading. A closing colon is dropped: "Link:" becomes "Link".
        if (!option.heading.empty()) {
            std::string heading = option.heading;
            if (!heading.empty() && heading.back() == ':') heading.pop_back();
            page += ".SS " + Roff(heading) + "\n";
        }
        // .TP takes the .B line as its tag and the help below as the indented text. An option
        // without a value is a switch, shown as "= yes".
        page += ".TP\n.B " + Roff(option.name) + " = " +
                (option.value.empty() ? std::string("yes") : "\\fI" + Roff(option.value) + "\\fR") + "\n";
        std::string help = option.help;
        // The library's default is worded by hand below, so the table's own is left blank here and
        // the page does not give two.
        const std::string shown = option.name == "library" ? "" : pbxtools::DefaultOf(option);
        // The newline lets Paragraph join the default to the help with a space, or start a new
        // line when the help ends in an example.
        if (!shown.empty()) help += "\n(default " + shown + ")";
        if (option.name == "library")
            help += "\n(default libpbxlink.so.1 beside the program, else the installed one)";
        page += Paragraph(help);
    }
    // .nf keeps the example's lines as they stand until .fi; without it roff would run them
    // together.
    page += ".SH EXAMPLE\n.nf\n"
            "serial = /dev/ttyUSB0\nexchange\\-type = CIL2\ndatabase = /var/lib/pbxlink/hotel.db\n"
            "trace\\-dir = /var/lib/pbxlink/trace\npulse\\-price = 0.25\ncurrency = EUR\nkeep\\-days = 90\n"
            "on\\-link\\-down = /usr/local/bin/page\\-the\\-night\\-manager down\n.fi\n";
    page += ".SH FILES\n.TP\n" + Roff(kPackagedSettings) +
            "\nthe station's settings (a conffile: an upgrade keeps the administrator's edits)\n"
            ".TP\n/etc/pbxlink/\\fINAME\\fR.conf\nthe settings of the instance pbxlink\\-host@\\fINAME\\fR\n"
            ".TP\n/etc/pbxlink/desk\\-token, /etc/pbxlink/desk.key\n"
            "secret files: root:pbxlink 0640, or the service user's own 0600; any other is refused (status 4)\n";
    page += ".SH SEE ALSO\n\\fBpbxlink\\-host\\fR(1), \\fBpbxlink\\-sim\\fR(1), \\fBpbxlink\\-trace\\fR(1), "
            "\\fBsystemd.service\\fR(5), /usr/share/doc/pbxlink\\-station/tools/host/README.md\n";
    return page;
}

}  // namespace pbxhost

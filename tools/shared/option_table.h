// A program's options as one table: each entry's name, its value, its lines
// in --help and what it sets, so that parsing, the help and a settings file
// all read the same list.
#pragma once

#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace pbxtools {

template <typename Target>
struct Option {
    // Given the value (empty for a flag); false with a message.
    using Setter = std::function<bool(Target&, const std::string& value, std::string& error)>;

    Option(std::string name_, std::string value_, std::string help_, Setter set_)
        : name(std::move(name_)), value(std::move(value_)), help(std::move(help_)), set(std::move(set_)) {}

    std::string name;       // without the dashes
    std::string value;      // the value's name in --help; empty: a flag, which takes none
    std::string help;       // '\n' starts another line
    Setter set;
    std::string heading;    // a line of --help before this option
    std::string group;      // options the program treats alike, e.g. those that choose the link
    std::string missing;    // told when the value is missing; empty: "--NAME needs a value"
    // The value as a fresh Target holds it, for "(default VALUE)" in --help
    // and the manuals; null or empty: none is shown. The one place a
    // default is written is the Target's initialiser.
    std::function<std::string(const Target&)> shown;

    Option Under(std::string line) && {
        heading = std::move(line);
        return std::move(*this);
    }
    Option In(std::string name_) && {
        group = std::move(name_);
        return std::move(*this);
    }
    Option Shows(std::function<std::string(const Target&)> shown_) && {
        shown = std::move(shown_);
        return std::move(*this);
    }
};

// A flag; turn sets what it stands for: void(Target&).
template <typename Target, typename Turn>
Option<Target> Flag(std::string name, std::string help, Turn turn) {
    return Option<Target>(std::move(name), "", std::move(help), [turn](Target& t, const std::string&, std::string&) {
        turn(t);
        return true;
    });
}

// What to tell when the option is last and its value missing.
template <typename Target>
std::string MissingValue(const Option<Target>& option) {
    return option.missing.empty() ? "--" + option.name + " needs a value" : option.missing;
}

template <typename Target>
using OptionTable = std::vector<Option<Target>>;

// The entry of "--name", or null.
template <typename Target>
const Option<Target>* FindOption(const OptionTable<Target>& table, const std::string& word) {
    if (word.rfind("--", 0) != 0) return nullptr;
    for (const Option<Target>& option : table)
        if (word.compare(2, std::string::npos, option.name) == 0) return &option;
    return nullptr;
}

// The option's default as --help shows it, or empty.
template <typename Target>
std::string DefaultOf(const Option<Target>& option) {
    return option.shown ? option.shown(Target{}) : std::string();
}

// The option's help with its default, if any, after it.
template <typename Target>
std::string HelpWithDefault(const Option<Target>& option) {
    const std::string shown = DefaultOf(option);
    return shown.empty() ? option.help : option.help + " (default " + shown + ")";
}

// The table's part of --help: each option's words, its text from the given
// column (on the next line when the words reach it), and the headings.
template <typename Target>
std::string OptionHelp(const OptionTable<Target>& table, size_t column) {
    std::string text;
    for (const Option<Target>& option : table) {
        if (!option.heading.empty()) text += option.heading + "\n";
        std::string line = "  --" + option.name + (option.value.empty() ? "" : " " + option.value);
        line += line.size() < column ? std::string(column - line.size(), ' ') : "\n" + std::string(column, ' ');
        const std::string help = HelpWithDefault(option);
        size_t start = 0;
        for (size_t end; (end = help.find('\n', start)) != std::string::npos; start = end + 1)
            line += help.substr(start, end - start) + "\n" + std::string(column, ' ');
        text += line + help.substr(start) + "\n";
    }
    return text;
}

}  // namespace pbxtools

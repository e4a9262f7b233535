// arguments.cpp - the command line, checked before anything is opened.
//
// The command comes first; options and the port follow in any order, an
// option's value either joined (-b9600, --baud=9600) or as the next
// argument, and "--" ends the options.  Each command takes only its own
// options.  Numbers are decimal and checked for their range here; whether
// the line can run at a rate is the library's to say when it opens it.
#include "arguments.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string_view>

namespace dimodule {

// Each Options starts with a copy of this list, whatever its command; find goes through it in this
// order, and a -b list replaces it whole.
const std::vector<int> kCommonBauds = {9600, 19200, 38400, 57600, 115200};

namespace {

// An option's identity apart from its spelling: kOptions maps the spellings to it, kCommands says
// which command takes it, and Parser::Set stores its value. A new option needs all three.
enum class Option { Baud, Address, Channels, Json, Interval, Count, All, Wait, Help, Version };

struct OptionName {
    Option option;
    const char* shortName;  // "" for none
    const char* longName;
    // Decides whether Argument() may use up the next argument; a wrong flag here would make a PORT
    // pass for a value or a value for a PORT.
    bool takesValue;
};

constexpr OptionName kOptions[] = {
    {Option::Baud, "-b", "--baud", true},
    {Option::Address, "-a", "--address", true},
    {Option::Channels, "-c", "--channels", true},
    {Option::Json, "", "--json", false},
    {Option::Interval, "", "--interval", true},
    {Option::Count, "", "--count", true},
    {Option::All, "", "--all", false},
    {Option::Wait, "", "--wait", true},
    {Option::Help, "-h", "--help", false},
    {Option::Version, "", "--version", false},
};

struct CommandName {
    Command command;
    const char* name;
    std::vector<Option> options;
};

// Help and Version stand in no list, because Argument() handles them before it asks Takes().
const CommandName kCommands[] = {
    {Command::Read, "read", {Option::Baud, Option::Address, Option::Channels, Option::Json}},
    {Command::Clear, "clear", {Option::Baud, Option::Address}},
    {Command::Watch,
     "watch",
     {Option::Baud, Option::Address, Option::Channels, Option::Interval, Option::Count, Option::Json}},
    {Command::Find, "find", {Option::Baud, Option::Address, Option::All, Option::Wait, Option::Json}},
};

const char kSeeHelp[] = " (see dimodule --help)";

// A decimal number from `low` to `high`, all of `text`.  Summed in 64
// bits, which 18 digits cannot overflow, whatever the size of long.
bool Number(std::string_view text, long low, long high, long* out) {
    // The length is checked first, so the sum below stays under 10^18. Leading zeros count towards
    // the 18 digits, and empty text is no number.
    if (text.empty() || text.size() > 18) return false;
    long long value = 0;
    for (char c : text) {
        // Signs, spaces and points are refused here as well, so "-1" and "+5" fail whatever the
        // range.
        if (c < '0' || c > '9') return false;
        value = value * 10 + (c - '0');
    }
    // `low` and `high` are longs, so a value between them fits the cast; `*out` is left alone on
    // failure.
    if (value < low || value > high) return false;
    *out = static_cast<long>(value);
    return true;
}

// Holds the state of one parse and writes into the caller's Options, which must outlive it.
// Command() has to succeed before Argument() or Finish() is called, since both use command_. A
// method that returns false has left its message in Error(), except Help(), where false means that
// the word asks for neither text.
class Parser {
public:
    explicit Parser(Options* options) : options_(*options) {}

    bool Command(std::string_view word) {
        for (const CommandName& command : kCommands) {
            if (word == command.name) {
                options_.command = command.command;
                // Points into the static table, so it stays valid for the parser's life.
                command_ = &command;
                return true;
            }
        }
        return Fail("unknown command '" + std::string(word) + "': read, clear, watch or find" + kSeeHelp);
    }

    // One argument after the command; *usedNext when it took the next one
    // as its value.
    bool Argument(const char* argument, const char* next, bool* usedNext) {
        *usedNext = false;
        std::string_view word = argument;
        // A lone "-" and an empty argument go to Port() too, as does everything after "--", even a
        // word that begins with a dash.
        if (optionsEnded_ || word.size() < 2 || word[0] != '-') return Port(word);
        if (word == "--") {
            optionsEnded_ = true;
            return true;
        }
        std::string written;
        std::string value;
        bool joined = false;
        const OptionName* option = Find(word, &written, &value, &joined);
        if (option == nullptr) return Fail("unknown option '" + written + "'" + kSeeHelp);
        // Noted and not acted on yet: the arguments after it are still checked, and an error there
        // wins. Of --help and --version the later one counts.
        if (option->option == Option::Help || option->option == Option::Version) {
            help_ = option->option;
            return true;
        }
        // Checked before the value is looked at, so "clear --json=1" is told that clear takes no
        // --json, not that --json takes no value.
        if (!Takes(option->option))
            return Fail("dimodule " + std::string(command_->name) + " takes no option " + written + kSeeHelp);
        if (!option->takesValue) {
            // `joined` tells "--json=" from "--json", which an empty value alone could not.
            if (joined) return Fail("option " + written + " takes no value");
            return Set(option->option, written, "");
        }
        if (!joined) {
            if (next == nullptr) return Fail("option " + written + " needs a value");
            // The next argument is taken whatever it looks like: in "-b -a 5" the value of -b is
            // "-a", which then fails as a number.
            value = next;
            *usedNext = true;
        }
        return Set(option->option, written, value);
    }

    // Runs after the last argument, as PORT may stand anywhere among the options. A request for
    // help comes before the PORT check, so "read --help" needs no port.
    bool Finish() {
        if (help_ == Option::Help) {
            options_.command = Command::Help;
            return true;
        }
        if (help_ == Option::Version) {
            options_.command = Command::Version;
            return true;
        }
        if (options_.port.empty())
            return Fail("dimodule " + std::string(command_->name) + " needs a PORT" + kSeeHelp);
        return true;
    }

    // For the first argument, where a command is expected. The bare word "help" counts here but
    // not later, where it would be taken as the PORT.
    bool Help(std::string_view word) {
        if (word == "-h" || word == "--help" || word == "help") {
            options_.command = Command::Help;
            return true;
        }
        if (word == "--version") {
            options_.command = Command::Version;
            return true;
        }
        return false;
    }

    const std::string& Error() const { return error_; }

private:
    bool Fail(const std::string& text) {
        error_ = text;
        return false;
    }

    // command_ must be set. The lists are a handful of entries, so a plain scan does.
    bool Takes(Option option) const {
        for (Option own : command_->options)
            if (own == option) return true;
        return false;
    }

    // The option `word` names: "-b", "-b9600", "--baud", "--baud=9600".
    const OptionName* Find(std::string_view word, std::string* written, std::string* value,
                           bool* joined) const {
        // Long names must match in full, with no abbreviations. For "--baud=9600" `written`
        // becomes "--baud" and `value` "9600"; without "=" substr takes the whole word.
        if (word.substr(0, 2) == "--") {
            const std::size_t equals = word.find('=');
            *written = std::string(word.substr(0, equals));
            if (equals != std::string_view::npos) {
                *value = std::string(word.substr(equals + 1));
                *joined = true;
            }
            for (const OptionName& option : kOptions)
                if (*written == option.longName) return &option;
            return nullptr;
        }
        *written = std::string(word.substr(0, 2));
        // The rest of a short option is its value, never more short options: "-b9600" gives
        // "9600", and "-b=9600" gives "=9600", which is no number.
        if (word.size() > 2) {
            *value = std::string(word.substr(2));
            *joined = true;
        }
        // Options without a short name hold "" there, which cannot match, as `written` has two
        // characters.
        for (const OptionName& option : kOptions)
            if (*written == option.shortName) return &option;
        *written = std::string(word);
        // An unknown short option is reported as typed, "-x12" and not "-x".
        return nullptr;
    }

    bool Port(std::string_view word) {
        if (!options_.port.empty())
            return Fail("one PORT only: '" + std::string(word) + "' is a second" + kSeeHelp);
        // The name is otherwise taken as it stands; whether such a port exists shows when it is
        // opened.
        if (word.empty() || word.find(',') != std::string_view::npos)
            return Fail("bad PORT '" + std::string(word) + "': a port name without a comma (COM1:, ttyUSB0)");
        options_.port = std::string(word);
        return true;
    }

    // Checks and stores one value. `written` is the spelling the user chose, so messages say "-b"
    // or "--baud" as typed. A repeated option overwrites the earlier one.
    bool Set(Option option, const std::string& written, const std::string& value) {
        long number = 0;
        const std::string bad = "bad " + written + " '" + value + "': ";
        switch (option) {
            case Option::Baud:
                // The command is known by now, because it comes first; find takes a list of rates
                // here and the other commands take one.
                if (options_.command == Command::Find) return Bauds(written, value);
                if (!Number(value, 1, 99999999, &number)) return Fail(bad + "a baud rate such as 9600");
                // The upper limit of 99999999 keeps the value within an int.
                options_.baud = static_cast<int>(number);
                return true;
            case Option::Address:
                // As with the rates, find takes a range and fills firstAddress and lastAddress,
                // leaving `address` at its default.
                if (options_.command == Command::Find) return Addresses(written, value);
                if (!Number(value, kFirstAddress, kLastAddress, &number))
                    return Fail(bad + "an address from 1 to 247");
                options_.address = static_cast<int>(number);
                return true;
            case Option::Channels:
                if (!Number(value, 1, kMostChannels, &number))
                    return Fail(bad + "a channel count from 1 to 32");
                options_.channels = static_cast<int>(number);
                return true;
            case Option::Interval:
                // 0 is a valid interval, unlike the other numbers, which start at 1.
                if (!Number(value, 0, 3600000, &number)) return Fail(bad + "milliseconds from 0 to 3600000");
                options_.intervalMs = static_cast<int>(number);
                return true;
            case Option::Count:
                // 0 is refused because in Options it means no limit; the top fits a 32-bit long.
                if (!Number(value, 1, 1000000000, &number)) return Fail(bad + "a count of 1 or more");
                options_.count = number;
                return true;
            case Option::Wait:
                if (!Number(value, 1, kLongestWaitMs, &number))
                    return Fail(bad + "milliseconds from 1 to 250");
                options_.waitMs = static_cast<int>(number);
                return true;
            case Option::Json:
                options_.json = true;
                return true;
            case Option::All:
                options_.all = true;
                return true;
            case Option::Help:
            // Argument() returns before Set() for these two; they are listed so that the switch
            // names each Option.
            case Option::Version:
                break;
        }
        return true;
    }

    // find -b 9600,19200
    bool Bauds(const std::string& written, const std::string& value) {
        // Collected apart and stored once the whole list is good, in the order given and with
        // duplicates kept.
        std::vector<int> bauds;
        std::string_view rest = value;
        for (;;) {
            const std::size_t comma = rest.find(',');
            long number = 0;
            // Without a comma substr takes all that is left. An empty item fails in Number(), so
            // "9600,", ",9600" and "9600,,19200" are all refused.
            if (!Number(rest.substr(0, comma), 1, 99999999, &number))
                return Fail("bad " + written + " '" + value + "': baud rates such as 9600,19200");
            bauds.push_back(static_cast<int>(number));
            if (comma == std::string_view::npos) break;
            // Drops the item and its comma: "9600,19200" leaves "19200", which has no comma and
            // ends the loop.
            rest.remove_prefix(comma + 1);
        }
        options_.bauds = bauds;
        return true;
    }

    // find -a 1-32, or one address
    bool Addresses(const std::string& written, const std::string& value) {
        std::string_view text = value;
        const std::size_t dash = text.find('-');
        long first = 0;
        long last = 0;
        // For "5" there is no dash and the whole text is read; for "-5" the part before the dash
        // is empty and fails.
        bool good = Number(text.substr(0, dash), kFirstAddress, kLastAddress, &first);
        // This case must come before the next, which uses dash + 1 and so needs a dash that was
        // found.
        if (good && dash == std::string_view::npos)
            last = first;
        else if (good)
            good = Number(text.substr(dash + 1), first, kLastAddress, &last);
        // The lower limit for the last address is the first one, so "32-1" fails here while "5-5"
        // is one address. Callers can rely on firstAddress <= lastAddress.
        if (!good) return Fail("bad " + written + " '" + value + "': addresses such as 1-32, from 1 to 247");
        options_.firstAddress = static_cast<int>(first);
        options_.lastAddress = static_cast<int>(last);
        return true;
    }

    Options& options_;
    // Null until Command() has matched a word.
    const CommandName* command_ = nullptr;
    bool optionsEnded_ = false;
    // Json stands for "neither": Argument() stores nothing but Help or Version here.
    Option help_ = Option::Json;  // Help or Version once asked for
    std::string error_;
};

}  // namespace

// An empty `error` means success. After an error the options may be partly filled and are not to
// be used.
Parsed ParseArguments(int argc, const char* const* argv) {
    Parsed parsed;
    // The parser writes straight into parsed.options, so each return below hands back what was
    // read so far.
    Parser parser(&parsed.options);
    if (argc < 2) {
        parsed.error = std::string("no command: read, clear, watch or find") + kSeeHelp;
        return parsed;
    }
    // Later arguments are not looked at in this case: "--help nonsense" still gives the help.
    if (parser.Help(argv[1])) return parsed;
    if (!parser.Command(argv[1])) {
        parsed.error = parser.Error();
        return parsed;
    }
    for (int i = 2; i < argc; ++i) {
        bool usedNext = false;
        // The last argument gets a null `next`, which is how an option at the end is found to lack
        // its value.
        if (!parser.Argument(argv[i], i + 1 < argc ? argv[i + 1] : nullptr, &usedNext)) {
            parsed.error = parser.Error();
            return parsed;
        }
        // Skips the value that Argument() took, or "9600" in "-b 9600" would be read again as a
        // PORT.
        if (usedNext) ++i;
    }
    if (!parser.Finish()) parsed.error = parser.Error();
    return parsed;
}

// Defaults and ranges are written out here as text, and the ranges again in the messages of
// Parser; a change to the constants in arguments.h or to the option tables has to be carried over
// by hand.
const char* HelpText() {
    return "Usage: dimodule COMMAND PORT [OPTION]...\n"
           "Reads, clears, watches and finds remote digital-input modules on a serial line.\n"
           "\n"
           "Commands:\n"
           "  read PORT [-b BAUD] [-a ADDRESS] [-c CHANNELS] [--json]\n"
           "        the present inputs and the high and low latches\n"
           "  clear PORT [-b BAUD] [-a ADDRESS]\n"
           "        clears both latches\n"
           "  watch PORT [-b BAUD] [-a ADDRESS] [-c CHANNELS] [--interval MS] [--count N] [--json]\n"
           "        reads again and again, one line per change; the line's health at the end\n"
           "  find PORT [-b LIST] [-a RANGE] [--all] [--wait MS] [--json]\n"
           "        finds the modules on a line, with reads only\n"
           "\n"
           "PORT is a port as the I/O library opens it: COM1:, ttyUSB0, socket://HOST:PORT,\n"
           "rfc2217://HOST:PORT, modbus-tcp://HOST[:PORT] (see tolvsdk(3)).\n"
           "\n"
           "Options:\n"
           "  -b, --baud BAUD          the line's baud rate (default 9600)\n"
           "  -b, --baud LIST          find: the rates to try, in order\n"
           "                           (default 9600,19200,38400,57600,115200)\n"
           "  -a, --address ADDRESS    the module's address, 1 to 247 (default 1)\n"
           "  -a, --address RANGE      find: the addresses to try (default 1-247)\n"
           "  -c, --channels CHANNELS  the module's input channels, 1 to 32 (default 16)\n"
           "      --json               one JSON object (read), JSON Lines (watch, find)\n"
           "      --interval MS        watch: from one reading to the next (default 200)\n"
           "      --count N            watch: end after N readings (default: until stopped)\n"
           "      --all                find: try every rate, not only up to the first that answers\n"
           "      --wait MS            find: a module's turnaround, 1 to 250 (default 10)\n"
           "  -h, --help               this text\n"
           "      --version            the version\n"
           "\n"
           "Exit status: 0 done, 1 the module or the line failed (the reason on stderr;\n"
           "find: no module answered), 2 bad arguments, 128+N ended by signal N\n"
           "(130 Ctrl-C, 143 SIGTERM).\n";
}

}  // namespace dimodule

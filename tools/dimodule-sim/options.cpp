// options.cpp - parsing dimodule-sim's command line.
#include "options.h"

#include <charconv>
#include <string_view>

#include <tolvsdk/hex_bytes.h>
#include <tolvsdk/module_fixture.h>
#include <tolvsdk/module_map.h>

#include "tcp_server.h"

namespace sim {

// Ranges and defaults are spelled out by hand here, while ParseOptions takes them from its own
// checks, tolv::map and tolv::fixture; a change to one needs the other.
const char kUsage[] =
    "usage: dimodule-sim [options]\n"
    "  --device PATH      serve a real serial line instead of a new pseudo-terminal\n"
    "  --link PATH        make PATH a symlink to the line\n"
    "  --listen HOST:PORT serve RTU frames over TCP instead, one client at a time\n"
    "  --modbus-tcp HOST:PORT  serve Modbus TCP (MBAP) instead, one client at a time\n"
    "                     (port 0: a free port; the first line names it)\n"
    "  --unit N           serve unit N (1..247); repeatable (default 1)\n"
    "  --channels N       DI channels per module, 1..32 (default 16)\n"
    "  --inputs HEX       initial input states (default 0xa5c3)\n"
    "  --pattern P        input timeline: walk, count or random\n"
    "  --period-ms MS     one timeline step every MS milliseconds (default 100)\n"
    "  --seed N           seed of the random timeline and of random faults (default 1)\n"
    "  --fault F          a fault in every reply (default none):\n"
    "                       silent, bad-crc, exception:N, wrong-unit, short,\n"
    "                       junk-after, late:MS, bad-echo,\n"
    "                       other-unit-first:MS  another unit's frame MS ms before the reply\n"
    "                       noise-first:MS       random bytes MS ms before it (0: glued on)\n"
    "                       noise:P              one corrupted byte in P percent of replies\n"
    "                       echo                 each request echoed, never answered\n"
    "                       local-echo           each request echoed, then answered\n"
    "                       late-then-silent:MS  the first reply MS ms late, then none\n"
    "                       busy:N               exception 6 for the first N requests\n"
    "                       garble:SEED          a seeded random mix of faults per reply\n"
    "  --pace             hold each reply as long as the line at --baud would take\n"
    "  --baud N           line speed (default 9600)\n"
    "  --verbose          log each request on stderr\n"
    "  --help, --version  this text, or the version, on stdout\n"
    "stdout: the line's path (or socket://HOST:PORT, modbus-tcp://HOST:PORT) as the first line, then the "
    "answers to stdin commands.\n"
    "stdin: \"inputs HEX\", \"fault F\", \"state\"; each answered on stdout.\n";

namespace {

// The whole text must be a decimal number: from_chars takes no leading space or plus sign and
// reports overflow, and the end check refuses trailing characters. For "12x" the result is false,
// yet *value already holds 12.
bool ParseInt(std::string_view text, long long* value) {
    if (text.empty()) return false;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), *value);
    return error == std::errc() && end == text.data() + text.size();
}

// Both bounds are allowed. On false *value may hold the number out of range, so callers must look
// at the result before they use it.
bool InRange(std::string_view text, long long low, long long high, long long* value) {
    return ParseInt(text, value) && *value >= low && *value <= high;
}

}  // namespace

// Everything is gathered in a local Options and moved out only at the end, so on false *options is
// as the caller left it and *error says why.
bool ParseOptions(int argc, char** argv, Options* options, std::string* error) {
    Options parsed;
    parsed.channels = tolv::fixture::kChannels;
    parsed.inputs = tolv::fixture::kInputs;
    parsed.baud = tolv::fixture::kBaud;
    for (int i = 1; i < argc; ++i) {
        std::string_view option = argv[i];
        // Parsing goes on after --help, so a bad option later on the command line still makes the
        // whole call fail.
        if (option == "--help" || option == "-h") {
            parsed.help = true;
            continue;
        }
        if (option == "--version") {
            parsed.version = true;
            continue;
        }
        if (option == "--pace") {
            parsed.pace = true;
            continue;
        }
        if (option == "--verbose") {
            parsed.verbose = true;
            continue;
        }
        // The options without a value were handled above, so the rest need a next argument. An
        // unknown word in last place ends here too, hence the double wording.
        if (i + 1 >= argc) {
            *error = "unknown option or missing value: " + std::string(option);
            return false;
        }
        // The next argument is taken as the value whatever it looks like: "--link --pace" sets the
        // link to "--pace". The extra step of i keeps it from being read as an option.
        std::string_view value = argv[++i];
        // Starts at 0 so that the casts below have a defined value even when the text is no
        // number; a bad value is stored in parsed but discarded with it at the check after the
        // chain.
        long long number = 0;
        bool good = true;
        if (option == "--device") {
            parsed.device = value;
        } else if (option == "--link") {
            parsed.link = value;
        } else if (option == "--listen" || option == "--modbus-tcp") {
            std::string host, port;
            // The split only checks the form; host and port are thrown away and the undivided text
            // is kept, as ServeNetwork hands it to Listen.
            good = SplitHostPort(std::string(value), &host, &port);
            (option == "--listen" ? parsed.listen : parsed.modbusTcp) = value;
        } else if (option == "--unit") {
            good = InRange(value, tolv::map::kFirstUnit, tolv::map::kLastUnit, &number);
            // Each --unit adds to the list, in the order given and without a check for duplicates.
            parsed.units.push_back(static_cast<int>(number));
        } else if (option == "--channels") {
            good = InRange(value, tolv::map::kMinChannels, tolv::map::kMaxChannels, &number);
            parsed.channels = static_cast<int>(number);
        } else if (option == "--inputs") {
            // The width is not checked against the channel count, which a later --channels may
            // still change; DiModule masks off the surplus bits.
            good = tolv::ParseHex32(value, &parsed.inputs);
        } else if (option == "--pattern") {
            good = Pattern::Parse(value, &parsed.pattern);
        } else if (option == "--period-ms") {
            good = InRange(value, 1, 3600000, &number);
            parsed.periodMs = static_cast<int>(number);
        } else if (option == "--seed") {
            // The upper bound is the largest 32-bit value, so the cast below loses nothing.
            good = InRange(value, 0, 0xFFFFFFFFLL, &number);
            parsed.seed = static_cast<std::uint32_t>(number);
        } else if (option == "--fault") {
            good = ParseFault(value, &parsed.fault);
        } else if (option == "--baud") {
            good = InRange(value, 50, 4000000, &number);
            parsed.baud = static_cast<int>(number);
        } else {
            *error = "unknown option: " + std::string(option);
            return false;
        }
        if (!good) {
            *error = "bad value for " + std::string(option) + ": " + std::string(value);
            return false;
        }
    }
    // Each negation counts as 0 or 1, so --device with --listen gives 2. Counting after the loop
    // makes the order of the options irrelevant; an empty value counts as not given.
    int lines = !parsed.device.empty() + !parsed.listen.empty() + !parsed.modbusTcp.empty();
    if (lines > 1) {
        *error = "--device, --listen and --modbus-tcp each name the one line; give one of them";
        return false;
    }
    if (!parsed.link.empty() && (!parsed.listen.empty() || !parsed.modbusTcp.empty())) {
        *error = "--link makes a symlink to a device; a network line has none";
        return false;
    }
    // The default unit is added only now because --unit appends: put in before the loop, it would
    // be served beside the units asked for, so "--unit 5" would give two modules.
    if (parsed.units.empty()) parsed.units.push_back(tolv::fixture::kUnit);
    *options = std::move(parsed);
    return true;
}

}  // namespace sim

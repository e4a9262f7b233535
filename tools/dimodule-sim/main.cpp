// dimodule-sim - a simulated remote DI module on a serial line.
//
// Principles of operation
//   The simulator opens a new pseudo-terminal (or, with --device, a real
//   serial line), prints the path a Modbus master opens as the first line
//   on stdout, and then serves Modbus RTU requests for each --unit with the
//   register map of docs/module-map.md: present inputs, high latch and low
//   latch as discrete inputs, and the clear-latches coil.  The inputs come
//   from --inputs, from an --pattern timeline, or from "inputs HEX" lines
//   on stdin.  Faults (--fault, or "fault F" on stdin) bend the replies so
//   that tests can see how a master copes with a bad module.  SIGTERM and
//   SIGINT end it cleanly: the link is removed and the exit status is 0.
//
//   With --listen or --modbus-tcp it serves a TCP port instead of a line,
//   one client at a time as a device server does (tcp_server.h): the RTU
//   frames as they are, or in Modbus TCP's MBAP framing (mbap_framer.h).
//   The first line is then the URL a master opens: socket://HOST:PORT or
//   modbus-tcp://HOST:PORT, with the port the kernel chose for port 0.
//
//   It frames requests and builds replies itself rather than with
//   libmodbus's server side (modbus_receive, modbus_reply): 3.1.6 filters
//   requests on a single unit id, modbus_reply writes its frame itself so
//   a fault could not bend it, and modbus_receive blocks for a whole frame
//   while the simulator must also follow stdin, its timeline and replies
//   held back by --pace or late:MS.  An implementation apart from the
//   library's also keeps the tests from checking libmodbus against itself.
//
// Interface summary
//   dimodule-sim [--device PATH [--link PATH] | --listen HOST:PORT |
//                 --modbus-tcp HOST:PORT] [--unit N]... [--channels N]
//                [--inputs HEX] [--pattern walk|count|random] [--period-ms MS]
//                [--seed N] [--fault F] [--pace] [--baud N] [--verbose]
//   dimodule-sim --help | --version     (on stdout, exit 0)
//   stdout  line 1: the line's path or URL; then one answer per stdin command
//   stdin   inputs HEX | fault F | state
//   stderr  with --verbose, one time-stamped line per request and reply
//   exit    0 after a signal, 2 for a bad command line (one line on
//           stderr says why), 1 when the line cannot be opened
#include <signal.h>
#include <sys/prctl.h>

#include <csignal>
#include <cstdio>
#include <memory>
#include <string>

#include <orvane/version.h>

#include "line.h"
#include "log.h"
#include "mbap_framer.h"
#include "options.h"
#include "server.h"
#include "tcp_server.h"

namespace {

volatile std::sig_atomic_t g_stop = 0;

void OnStopSignal(int) {
    g_stop = 1;
}

// SIGTERM and SIGINT stay blocked except while the loop waits, so a signal
// can never slip in between a check of g_stop and the wait.
sigset_t CatchStopSignals() {
    struct sigaction action {};
    action.sa_handler = OnStopSignal;
    sigemptyset(&action.sa_mask);
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGINT, &action, nullptr);
    signal(SIGPIPE, SIG_IGN);

    sigset_t stops, waitMask;
    sigemptyset(&stops);
    sigaddset(&stops, SIGTERM);
    sigaddset(&stops, SIGINT);
    sigprocmask(SIG_BLOCK, &stops, &waitMask);
    sigdelset(&waitMask, SIGTERM);
    sigdelset(&waitMask, SIGINT);
    return waitMask;
}

// Paced replies are due to the microsecond; the kernel's default timer
// slack (50 us) would hold each one that much longer than the line does.
void SharpenTimers() {
    prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);
}

void PrintFirstLine(const std::string& line) {
    std::printf("%s\n", line.c_str());
    std::fflush(stdout);
}

// Serves a TCP port: RTU frames with --listen, Modbus TCP with --modbus-tcp.
int ServeNetwork(const sim::Options& options, const sigset_t& waitMask) {
    bool mbap = !options.modbusTcp.empty();
    sim::TcpServer network;
    std::string error;
    if (!network.Listen(mbap ? options.modbusTcp : options.listen, &error)) {
        std::fprintf(stderr, "dimodule-sim: %s\n", error.c_str());
        return 1;
    }
    PrintFirstLine((mbap ? "modbus-tcp://" : "socket://") + network.Address());
    std::unique_ptr<sim::RequestFraming> framing;
    if (mbap)
        framing = std::make_unique<sim::MbapFramer>();
    else
        framing = std::make_unique<sim::Framer>(sim::FrameGap(options.baud));
    sim::Server server(options, &network, std::move(framing));
    server.Run(g_stop, waitMask);
    sim::Log("stopped");
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    sim::Options options;
    std::string error;
    if (!sim::ParseOptions(argc, argv, &options, &error)) {
        std::fprintf(stderr, "dimodule-sim: %s (dimodule-sim --help lists the options)\n", error.c_str());
        return 2;
    }
    if (options.help) {
        std::fputs(sim::kUsage, stdout);
        return 0;
    }
    if (options.version) {
        std::printf("dimodule-sim %s\n", ORVANE_VERSION);
        return 0;
    }
    sim::EnableLog(options.verbose);
    if (options.pace) SharpenTimers();
    sigset_t waitMask = CatchStopSignals();
    if (!options.listen.empty() || !options.modbusTcp.empty()) return ServeNetwork(options, waitMask);

    sim::Line line;
    bool opened = options.device.empty() ? sim::OpenPty(options.baud, &line, &error)
                                         : sim::OpenDevice(options.device, options.baud, &line, &error);
    if (!opened || (!options.link.empty() && !sim::MakeLink(options.link, line.path, &error))) {
        std::fprintf(stderr, "dimodule-sim: %s\n", error.c_str());
        sim::CloseLine(line);
        return 1;
    }
    PrintFirstLine(line.path);

    sim::Server server(options, line);
    server.Run(g_stop, waitMask);

    if (!options.link.empty()) sim::RemoveLink(options.link, line.path);
    sim::CloseLine(line);
    sim::Log("stopped");
    return 0;
}

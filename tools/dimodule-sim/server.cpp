// server.cpp - serving requests in order, each reply at its time.
//
// A request is answered when it arrives: the module's state changes (a
// clear) at once, and the reply frame is queued with its due time, which
// is the arrival plus the fault's delay plus, with --pace, the time the
// line would take.  Replies leave in order, so a late reply also holds
// back the ones after it, as on a real half-duplex line.
//
// The pseudo-terminal hands over the whole request the moment the master
// writes it, and the whole reply the moment the simulator does.  On a real
// line the master has the last byte of the reply only after the request's
// characters, the 3.5-character silence by which the module sees that the
// request has ended, and the reply's characters.  --pace holds the reply
// for exactly that, counted from the arrival of the request, so it is
// never earlier than a real line could deliver it.
#include "server.h"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>

#include <termios.h>

#include <tolvsdk/module_map.h>
#include <tolvsdk/termios_speed.h>
#include <tolvsdk/time_spec.h>

#include "log.h"

namespace sim {
namespace {

namespace map = tolv::map;
using std::chrono::microseconds;

// The loop's timer wakes it this long before a reply is due, and the rest
// is waited out on the clock: a timer fires some tens of microseconds late,
// which would hold each reply that much past the time the line delivers it
// (at 115200 baud a character takes 87 us).
constexpr microseconds kWakeBeforeDue{100};

void WaitUntil(Clock::time_point due) {
    while (Clock::now() < due) {
    }
}

// A request and its reply on a real line: both frames' characters and the
// one frame silence between them.
microseconds LineTime(std::size_t requestLength, std::size_t replyLength, int baud) {
    int chars = static_cast<int>(requestLength + replyLength);
    return tolv::timing::CharsTime(chars, baud) + tolv::timing::FrameSilence(baud);
}

}  // namespace

Server::Server(const Options& options, const Line& line)
    : Server(options, nullptr, std::make_unique<Framer>(FrameGap(options.baud))) {
    line_ = line;
}

Server::Server(const Options& options, TcpServer* network, std::unique_ptr<RequestFraming> framing)
    : options_(options), network_(network), framer_(std::move(framing)) {
    if (options.pattern != Pattern::None) pattern_ = Pattern(options.pattern, options.channels, options.seed);
    std::uint32_t inputs = options.pattern != Pattern::None ? pattern_.Current() : options.inputs;
    for (int unit : options.units) modules_.units.emplace_back(unit, options.channels, inputs);
    modules_.faults = Faults(options.seed);
    modules_.faults.Set(options.fault);
    if (options.pattern != Pattern::None)
        nextStep_ = Clock::now() + std::chrono::milliseconds(options.periodMs);
}

void Server::Run(const volatile std::sig_atomic_t& stop, const sigset_t& waitMask) {
    while (!stop) {
        Clock::time_point now = Clock::now();
        pollfd watch[3] = {{DataFd(), POLLIN, 0},
                           {stdinOpen_ ? STDIN_FILENO : -1, POLLIN, 0},
                           {network_ != nullptr ? network_->ListenFd() : -1, POLLIN, 0}};
        timespec wait = tolv::TimespecUntil(NextWake(), now);
        bool forever = NextWake() == Clock::time_point::max();
        int ready = ppoll(watch, 3, forever ? nullptr : &wait, &waitMask);
        if (ready < 0 && errno != EINTR) break;
        now = Clock::now();
        // Requests before commands: a command that arrives with a request
        // applies from the next request on.
        if (ready > 0 && (watch[0].revents & (POLLIN | POLLHUP | POLLERR))) ReadLine(now);
        TakeFrames(now);
        if (ready > 0 && (watch[1].revents & (POLLIN | POLLHUP | POLLERR))) ReadStdin();
        if (ready > 0 && (watch[2].revents & POLLIN)) AcceptClient();
        StepPattern(now);
        SendDue(now);
    }
}

// A new client starts afresh: nothing that the last one half sent or was
// still owed reaches it.
void Server::AcceptClient() {
    if (!network_->Accept()) return;
    framer_->Clear();
    pending_.clear();
}

void Server::DropClient() {
    network_->Drop();
    framer_->Clear();
    pending_.clear();
}

// A module hears its line only at its own rate: at any other, what the
// master sends is garbage to it, and it stays silent.  A pseudo-terminal
// carries the rate that the master set on its end, which the simulator's
// end reads; a real device is at the simulator's own rate.
bool Server::AtOurRate() const {
    if (line_.holder < 0) return true;
    termios settings{};
    speed_t ours;
    if (tcgetattr(line_.fd, &settings) != 0 || !tolv::TermiosSpeed(options_.baud, &ours)) return true;
    return cfgetospeed(&settings) == ours;
}

void Server::ReadLine(Clock::time_point now) {
    std::uint8_t bytes[512];
    ssize_t got;
    while ((got = read(DataFd(), bytes, sizeof bytes)) > 0) {
        if (AtOurRate()) {
            framer_->Feed(bytes, static_cast<std::size_t>(got), now);
            continue;
        }
        LogFrame("rx", bytes, static_cast<std::size_t>(got), "at another baud rate, not heard");
    }
    // A network client that closed or reset its connection is gone; a
    // pseudo-terminal whose slave is held never ends.
    bool ended = got == 0 || (errno != EAGAIN && errno != EINTR);
    if (network_ != nullptr && ended) DropClient();
}

void Server::ReadStdin() {
    char bytes[512];
    ssize_t got = read(STDIN_FILENO, bytes, sizeof bytes);
    if (got <= 0) {
        stdinOpen_ = false;  // a closed stdin just ends the commands
        return;
    }
    stdinText_.append(bytes, static_cast<std::size_t>(got));
    std::size_t end;
    while ((end = stdinText_.find('\n')) != std::string::npos) {
        std::string command = stdinText_.substr(0, end);
        stdinText_.erase(0, end + 1);
        if (command.find_first_not_of(" \t\r") == std::string::npos) continue;
        Log("command: " + command);
        for (const std::string& answer : Execute(command, modules_)) std::printf("%s\n", answer.c_str());
        std::fflush(stdout);
    }
}

void Server::TakeFrames(Clock::time_point now) {
    std::vector<std::uint8_t> frame;
    std::string dropped;
    for (;;) {
        bool got = framer_->Next(now, &frame, &dropped);
        if (!dropped.empty()) Log("dropped: " + dropped);
        if (!got) break;
        Serve(frame, now);
    }
}

DiModule* Server::Find(int unit) {
    for (DiModule& module : modules_.units)
        if (module.Unit() == unit) return &module;
    return nullptr;
}

void Server::Serve(const std::vector<std::uint8_t>& request, Clock::time_point now) {
    int unit = request[0];
    const std::uint8_t* pdu = request.data() + 1;
    std::size_t pduLength = request.size() - 3;
    // An echoing adapter sends every request back, whoever it is for.
    if (modules_.faults.Echoes()) Push(now, request, "echo");
    if (unit == map::kBroadcastUnit) {
        // Writes are obeyed by every module, reads make no sense; no reply.
        bool write = pdu[0] == map::kWriteSingleCoil;
        if (write)
            for (DiModule& module : modules_.units) module.Answer(pdu, pduLength);
        LogFrame("rx", request.data(), request.size(),
                 write ? "broadcast, applied, no reply" : "broadcast, ignored");
        return;
    }
    DiModule* module = Find(unit);
    if (module == nullptr) {
        LogFrame("rx", request.data(), request.size(), "not for a served unit");
        return;
    }
    LogFrame("rx", request.data(), request.size());
    Queue(request, *module, module->Answer(pdu, pduLength), now);
}

void Server::Queue(const std::vector<std::uint8_t>& request, const DiModule& module,
                   std::vector<std::uint8_t> pdu, Clock::time_point now) {
    Outgoing out = modules_.faults.Reply(module.Unit(), request[1], std::move(pdu));
    if (out.pieces.empty()) {
        Log("no reply (" + out.note + ")");
        return;
    }
    if (!out.note.empty()) Log("reply (" + out.note + ")");
    Clock::duration lineTime{0};
    if (options_.pace) lineTime = LineTime(request.size(), out.pieces.back().bytes.size(), options_.baud);
    for (Outgoing::Piece& piece : out.pieces)
        Push(now + lineTime + piece.delay, std::move(piece.bytes), out.note);
}

// Replies leave in order: one due before the reply queued ahead of it
// waits for that one.
void Server::Push(Clock::time_point due, std::vector<std::uint8_t> bytes, const std::string& note) {
    if (!pending_.empty()) due = std::max(due, pending_.back().due);
    pending_.push_back({due, framer_->Carry(std::move(bytes)), note});
}

void Server::SendDue(Clock::time_point now) {
    while (!pending_.empty() && pending_.front().due - kWakeBeforeDue <= now) {
        Pending& reply = pending_.front();
        WaitUntil(reply.due);
        ssize_t sent = write(DataFd(), reply.frame.data(), reply.frame.size());
        std::string note = reply.note;
        if (sent != static_cast<ssize_t>(reply.frame.size()))
            note += (note.empty() ? "" : ", ") + std::string("line full, reply lost");
        LogFrame("tx", reply.frame.data(), reply.frame.size(), note);
        pending_.pop_front();
    }
}

void Server::StepPattern(Clock::time_point now) {
    while (now >= nextStep_) {
        std::uint32_t inputs = pattern_.Step();
        for (DiModule& module : modules_.units) module.SetInputs(inputs);
        nextStep_ += std::chrono::milliseconds(options_.periodMs);
    }
}

Clock::time_point Server::NextWake() const {
    Clock::time_point wake = std::min(nextStep_, framer_->Deadline());
    if (!pending_.empty()) wake = std::min(wake, pending_.front().due - kWakeBeforeDue);
    return wake;
}

}  // namespace sim

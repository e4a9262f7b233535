// server.h - the simulator's event loop: requests from the line (or from the
// TCP client of --listen and --modbus-tcp), commands from stdin, the input
// timeline and the replies waiting to be sent.
#ifndef DIMODULE_SIM_SERVER_H
#define DIMODULE_SIM_SERVER_H

#include <csignal>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "console.h"
#include "framer.h"
#include "line.h"
#include "options.h"
#include "pattern.h"
#include "tcp_server.h"

namespace sim {

class Server {
public:
    // Serves `line`, or with `network` (not null) that server's client in
    // `framing`: RTU bytes as on the line, or Modbus TCP.
    Server(const Options& options, const Line& line);
    Server(const Options& options, TcpServer* network, std::unique_ptr<RequestFraming> framing);

    // Serves until `stop` becomes nonzero (set by a signal handler; the
    // signals must be blocked while not waiting, see main.cpp).
    void Run(const volatile std::sig_atomic_t& stop, const sigset_t& waitMask);

private:
    struct Pending {
        Clock::time_point due;
        std::vector<std::uint8_t> frame;
        std::string note;
    };

    int DataFd() const { return network_ != nullptr ? network_->ClientFd() : line_.fd; }
    bool AtOurRate() const;
    void AcceptClient();
    void DropClient();
    void ReadLine(Clock::time_point now);
    void ReadStdin();
    void TakeFrames(Clock::time_point now);
    void Serve(const std::vector<std::uint8_t>& request, Clock::time_point now);
    void Queue(const std::vector<std::uint8_t>& request, const DiModule& module,
               std::vector<std::uint8_t> pdu, Clock::time_point now);
    void Push(Clock::time_point due, std::vector<std::uint8_t> bytes, const std::string& note);
    void SendDue(Clock::time_point now);
    void StepPattern(Clock::time_point now);
    Clock::time_point NextWake() const;
    DiModule* Find(int unit);

    const Options& options_;
    Line line_;
    TcpServer* network_ = nullptr;
    Modules modules_;
    std::unique_ptr<RequestFraming> framer_;
    Pattern pattern_;
    Clock::time_point nextStep_ = Clock::time_point::max();
    std::deque<Pending> pending_;
    std::string stdinText_;
    bool stdinOpen_ = true;
};

}  // namespace sim

#endif  // DIMODULE_SIM_SERVER_H

// The I/O library's reply handling on arbitrary reply bytes, end to end
// through a pseudo-terminal: the library as the program calls it, with its
// real response window and its owed replies.  The receiver's decisions
// alone are fuzzed at memory speed by receiver_fuzzer; this target shows
// that they hold on a real line, with the library's own reads and writes.
//
// The library opens the slave side of a pseudo-terminal as its port; a
// thread on the master side plays the module: it reads each request and
// answers it at once with the next reply from the input, as it is.  A
// reply that holds no complete answer makes the attempt wait out its
// window, so an input takes up to about a second.
//
// Input: byte 0 the operation (% 4: tolv_ReadDI, the high latch, the low
// latch, tolv_ClearDILatch), byte 1 the channels (1 + b % 32), byte 2 the
// unit (1 + b % 247), byte 3 the length of the first reply, then the first
// reply and, in the rest, the reply to a retry (the first again when there
// is no rest).
//
// Checks: a call that succeeds was answered, on its last attempt, by a
// reply that holds exactly the frame the module map gives (unit, function,
// byte count and CRC; the echo for the clear), at whatever offset the
// library found it behind noise, and reports that frame's inputs, channel
// bits only; a call that fails leaves the value word as it was; at most
// one retry after replies that answer nothing, none after a well-formed
// exception reply other than busy (6) or acknowledge (5), which are asked
// again.  TOLV_TRACE goes to /dev/null (unless it is set) so that the
// trace of every frame runs too.
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <TolvSdk.h>
#include <tolvsdk/module_map.h>
#include <tolvsdk/rtu_crc.h>

namespace {

namespace map = tolv::map;
using Bytes = std::vector<std::uint8_t>;

void Check(bool condition, const std::string& what) {
    if (condition) return;
    std::fprintf(stderr, "library_replies_fuzzer: %s\n", what.c_str());
    std::abort();
}

// The module's side of the line.
class Module {
public:
    Module() {
        master_ = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        Check(master_ >= 0 && grantpt(master_) == 0 && unlockpt(master_) == 0, "no pseudo-terminal");
        slave_ = ptsname(master_);
        // Keep the slave side open, so that the master never sees a hangup
        // between two opens by the library.
        keeper_ = open(slave_.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
        Check(keeper_ >= 0, "cannot open " + slave_);
        std::thread([this] { Serve(); }).detach();
    }

    // "pts/N", the port name the library takes.
    std::string PortName() const { return slave_.substr(std::strlen("/dev/")); }

    void Script(const Bytes& first, const Bytes& retry) {
        std::lock_guard<std::mutex> lock(mutex_);
        replies_ = {first, retry};
        requests_.clear();
        answered_.clear();
        pending_.clear();
    }

    std::vector<Bytes> Requests() {
        std::lock_guard<std::mutex> lock(mutex_);
        return requests_;
    }
    std::vector<Bytes> Answers() {
        std::lock_guard<std::mutex> lock(mutex_);
        return answered_;
    }

private:
    void Serve() {
        for (;;) {
            pollfd watch{master_, POLLIN, 0};
            if (poll(&watch, 1, -1) <= 0) continue;
            std::uint8_t bytes[64];
            ssize_t got = read(master_, bytes, sizeof bytes);
            if (got <= 0) continue;
            std::lock_guard<std::mutex> lock(mutex_);
            pending_.insert(pending_.end(), bytes, bytes + got);
            while (pending_.size() >= map::kRequestLength) Answer();
        }
    }

    void Answer() {
        Bytes request(pending_.begin(), pending_.begin() + map::kRequestLength);
        pending_.erase(pending_.begin(), pending_.begin() + map::kRequestLength);
        requests_.push_back(request);
        const Bytes& reply = replies_[std::min<std::size_t>(answered_.size(), replies_.size() - 1)];
        answered_.push_back(reply);
        if (!reply.empty())
            Check(write(master_, reply.data(), reply.size()) == static_cast<ssize_t>(reply.size()),
                  "reply not written");
    }

    int master_ = -1;
    int keeper_ = -1;
    std::string slave_;
    std::mutex mutex_;
    Bytes pending_;
    std::vector<Bytes> replies_;
    std::vector<Bytes> requests_, answered_;
};

Module& TheModule() {
    static Module* module = new Module;
    return *module;
}

struct Case {
    int operation;  // 0 DI, 1 high latch, 2 low latch, 3 clear
    int channels;
    int unit;
    Bytes first, retry;
};

Case ReadCase(const std::uint8_t* data, std::size_t size) {
    const auto byte = [&](std::size_t i) { return i < size ? data[i] : 0; };
    Case c{byte(0) % 4, 1 + byte(1) % map::kMaxChannels, 1 + byte(2) % map::kLastUnit, {}, {}};
    const std::size_t start = std::min<std::size_t>(4, size);
    const std::size_t firstEnd = std::min<std::size_t>(start + byte(3), size);
    c.first.assign(data + start, data + firstEnd);
    c.retry.assign(data + firstEnd, data + size);
    if (c.retry.empty()) c.retry = c.first;
    return c;
}

// The reply the module map gives for `request`, for a module whose inputs
// are in the reply's data bytes.
bool WellFormedReply(const Case& c, const Bytes& request, const Bytes& reply) {
    if (c.operation == 3) return reply == request;
    const std::size_t length = map::ReadReplyLength(c.channels);
    return reply.size() == length && reply[0] == request[0] && reply[1] == map::kReadDiscreteInputs &&
           reply[2] == map::InputBytes(c.channels) && tolv::rtu::CrcMatches(reply.data(), reply.size());
}

bool WellFormedException(const Bytes& request, const Bytes& reply) {
    return reply.size() == map::kExceptionLength && reply[0] == request[0] &&
           reply[1] == (request[1] | map::kExceptionBit) && tolv::rtu::CrcMatches(reply.data(), reply.size());
}

// The well-formed replies or exceptions that `reply` holds at any offset.
std::vector<Bytes> Embedded(const Case& c, const Bytes& request, const Bytes& reply, bool exceptions) {
    std::vector<Bytes> found;
    for (std::size_t start = 0; start < reply.size(); ++start)
        for (std::size_t length : {static_cast<std::size_t>(map::kExceptionLength),
                                   static_cast<std::size_t>(map::ReadReplyLength(c.channels)),
                                   static_cast<std::size_t>(map::kWriteEchoLength)}) {
            if (start + length > reply.size()) continue;
            Bytes frame(reply.begin() + static_cast<std::ptrdiff_t>(start),
                        reply.begin() + static_cast<std::ptrdiff_t>(start + length));
            if (exceptions ? WellFormedException(request, frame) : WellFormedReply(c, request, frame))
                found.push_back(frame);
        }
    return found;
}

bool AskedAgain(const Bytes& exception) {
    return exception[2] == map::kServerBusy || exception[2] == map::kAcknowledge;
}

DWORD Inputs(const Bytes& reply, int channels) {
    DWORD bits = 0;
    for (int i = 0; i < map::InputBytes(channels); ++i) bits |= static_cast<DWORD>(reply[3 + i]) << (8 * i);
    return bits & map::ChannelMask(channels);
}

bool Call(const Case& c, HANDLE port, DWORD* value) {
    switch (c.operation) {
        case 0:
            return tolv_ReadDI(port, c.unit | REMOTE_MODULE_BIT, c.channels, value);
        case 1:
            return tolv_ReadDILatch(port, c.unit | REMOTE_MODULE_BIT, c.channels, DI_LATCH_HIGH, value);
        case 2:
            return tolv_ReadDILatch(port, c.unit | REMOTE_MODULE_BIT, c.channels, DI_LATCH_LOW, value);
        default:
            return tolv_ClearDILatch(port, c.unit);
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    setenv("TOLV_TRACE", "/dev/null", 0);  // a TOLV_TRACE of the caller wins
    TheModule();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const Case c = ReadCase(data, size);
    Module& module = TheModule();
    module.Script(c.first, c.retry);

    const std::string connection = module.PortName() + ",115200";
    HANDLE port = uart_Open(connection.c_str());
    Check(port != INVALID_HANDLE_VALUE, "cannot open " + connection);
    const DWORD kUntouched = 0xA5A5A5A5u;
    DWORD value = kUntouched;
    const bool ok = Call(c, port, &value);
    uart_Close(port);

    const std::vector<Bytes> requests = module.Requests();
    const std::vector<Bytes> answers = module.Answers();
    Check(answers.size() == requests.size(), "a request left unanswered");
    // Every request after the first follows one that answered nothing (one
    // retry at most) or a busy or acknowledging module.
    int retries = 0;
    for (std::size_t i = 0; i + 1 < requests.size(); ++i) {
        const std::vector<Bytes> refusals = Embedded(c, requests[i], answers[i], true);
        bool again = false;
        for (const Bytes& refusal : refusals) again = again || AskedAgain(refusal);
        if (!again) ++retries;
        Check(again || refusals.empty(), "asked again after an exception reply");
    }
    Check(!requests.empty() && retries <= 1, std::to_string(requests.size()) + " requests for one call");
    if (!ok) {
        Check(value == kUntouched, "a failed read changed the value word");
        return 0;
    }
    const std::vector<Bytes> replies = Embedded(c, requests.back(), answers.back(), false);
    Check(!replies.empty(), "a call succeeded on a reply the map does not give");
    if (c.operation != 3) {
        bool matches = false;
        for (const Bytes& reply : replies) matches = matches || value == Inputs(reply, c.channels);
        Check(matches, "the value word is not the reply's inputs");
    }
    return 0;
}

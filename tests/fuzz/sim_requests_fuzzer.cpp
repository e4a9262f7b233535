// dimodule-sim's request handling on arbitrary bytes from the master.
//
// The simulator's framer, module and faults are driven as its server loop
// drives them, on a clock of our own: bytes arrive, the line falls silent,
// stdin commands change the inputs and the fault.  Each frame is answered
// as the server answers it (a broadcast write applied without a reply, a
// served unit's reply with the fault applied, other units ignored).
//
// Input: byte 0 the unit (1 + b % 247), byte 1 the channels (1 + b % 32),
// bytes 2-5 the initial inputs (least significant first), then records:
//   0 N bytes...   N % 64 bytes arrive at once
//   1              the line stays silent for a frame gap
//   2 N text...    N % 32 bytes of a stdin command line
//   3 K V          stdin "fault F": F the K-th fault name, V its value
// (the record's first byte taken modulo 4).
//
// Checks, against a model of the module kept here from the register map:
// every frame handed on has a good CRC and at least a unit and a function
// code; every reply of a module without a fault is a well-formed frame from
// its unit with the map's data, echo or exception; the latches follow the
// inputs and the clear.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <tolvsdk/module_fixture.h>
#include <tolvsdk/module_map.h>
#include <tolvsdk/hex_bytes.h>
#include <tolvsdk/rtu_crc.h>

#include "console.h"
#include "faults.h"
#include "framer.h"
#include "module.h"

namespace {

namespace map = tolv::map;

void Check(bool condition, const std::string& what) {
    if (condition) return;
    std::fprintf(stderr, "sim_requests_fuzzer: %s\n", what.c_str());
    std::abort();
}

// "01 02 ... " with a space after each byte, for the messages below.
std::string Hex(const std::vector<std::uint8_t>& bytes) {
    return tolv::HexBytes(bytes.data(), bytes.size()) + " ";
}

class Input {
public:
    Input(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
    bool AtEnd() const { return at_ >= size_; }
    std::uint8_t Byte() { return at_ < size_ ? data_[at_++] : 0; }
    std::vector<std::uint8_t> Bytes(std::size_t n) {
        std::vector<std::uint8_t> out;
        while (out.size() < n && !AtEnd()) out.push_back(Byte());
        return out;
    }

private:
    const std::uint8_t* data_;
    std::size_t size_;
    std::size_t at_ = 0;
};

// What the module's state must be, from the register map alone.
struct Model {
    std::uint32_t mask = 0;
    std::uint32_t inputs = 0, high = 0, low = 0;

    void SetInputs(std::uint32_t v) {
        v &= mask;
        high |= v & ~inputs;
        low |= inputs & ~v;
        inputs = v;
    }
    void Clear() { high = low = 0; }
};

std::uint16_t Word(const std::uint8_t* b) {
    return static_cast<std::uint16_t>(b[0] << 8 | b[1]);
}

// The reply PDU the map asks for.
std::vector<std::uint8_t> Expected(const Model& m, int channels, const std::vector<std::uint8_t>& pdu) {
    const std::uint8_t function = pdu[0];
    const auto exception = [&](std::uint8_t code) {
        return std::vector<std::uint8_t>{static_cast<std::uint8_t>(function | map::kExceptionBit), code};
    };
    if (pdu.size() != 5 || (function != map::kReadDiscreteInputs && function != map::kWriteSingleCoil))
        return exception(map::kIllegalFunction);
    const std::uint16_t first = Word(&pdu[1]), second = Word(&pdu[3]);
    if (function == map::kWriteSingleCoil) {
        if (second != map::kCoilOn && second != map::kCoilOff) return exception(map::kIllegalDataValue);
        if (first != map::kClearLatchesCoil) return exception(map::kIllegalDataAddress);
        return pdu;
    }
    if (second < 1 || second > 2000) return exception(map::kIllegalDataValue);
    const std::pair<std::uint16_t, std::uint32_t> blocks[] = {
        {map::kPresentInputs, m.inputs}, {map::kHighLatch, m.high}, {map::kLowLatch, m.low}};
    for (const auto& [start, bits] : blocks) {
        if (first < start || first + second > start + channels) continue;
        const std::uint64_t wanted =
            (static_cast<std::uint64_t>(bits) >> (first - start)) & ((1ull << second) - 1);
        std::vector<std::uint8_t> reply{function, static_cast<std::uint8_t>((second + 7) / 8)};
        for (int i = 0; i < reply[1]; ++i) reply.push_back(static_cast<std::uint8_t>(wanted >> (8 * i)));
        return reply;
    }
    return exception(map::kIllegalDataAddress);
}

const char* const kFaultNames[] = {"none",        "silent",     "bad-crc", "exception",  "wrong-unit",
                                   "short",       "junk-after", "late",    "bad-echo",   "other-unit-first",
                                   "noise-first", "noise",      "echo",    "local-echo", "late-then-silent",
                                   "busy",        "garble"};

class Harness {
public:
    Harness(int unit, int channels, std::uint32_t inputs)
        : channels_(channels), framer_(tolv::timing::FrameSilence(tolv::fixture::kBaud)) {
        modules_.units.emplace_back(unit, channels, inputs);
        model_.mask = map::ChannelMask(channels);
        model_.inputs = inputs & model_.mask;
    }

    void Arrive(const std::vector<std::uint8_t>& bytes) {
        framer_.Feed(bytes.data(), bytes.size(), now_);
        TakeFrames();
    }

    void Silence() {
        now_ += tolv::timing::FrameSilence(tolv::fixture::kBaud) + std::chrono::microseconds(1);
        TakeFrames();
    }

    void Command(const std::string& line) {
        std::vector<std::string> answers = sim::Execute(line, modules_);
        Check(!answers.empty(), "a command without an answer: " + line);
        const std::string& last = answers.back();
        Check(last.rfind("ok ", 0) == 0 || last.rfind("error: ", 0) == 0,
              "answer \"" + last + "\" to " + line);
        std::uint32_t value = 0;
        if (std::sscanf(last.c_str(), "ok inputs 0x%x", &value) == 1) model_.SetInputs(value);
        CheckState();
    }

private:
    const sim::DiModule& Module() const { return modules_.units[0]; }

    void CheckState() const {
        const sim::ModuleState& s = Module().State();
        Check(s.inputs == model_.inputs && s.high == model_.high && s.low == model_.low,
              "module state differs from the register map's");
    }

    void TakeFrames() {
        std::vector<std::uint8_t> frame;
        std::string dropped;
        while (framer_.Next(now_, &frame, &dropped)) Serve(frame);
    }

    void Serve(const std::vector<std::uint8_t>& request) {
        // A unit byte and a CRC that matches it are noise, not a frame: the
        // server would answer the CRC's first byte as a function code.
        Check(request.size() >= 4, "a frame of " + std::to_string(request.size()) +
                                       " bytes, without a function code, handed on: " + Hex(request));
        Check(tolv::rtu::CrcMatches(request.data(), request.size()), "frame with a bad CRC handed on");
        const int length = sim::RequestLength(request.data(), request.size());
        Check(length < 0 || length == static_cast<int>(request.size()), "frame cut at the wrong length");
        const std::vector<std::uint8_t> pdu(request.begin() + 1, request.end() - 2);
        const int unit = request[0];
        sim::DiModule& module = modules_.units[0];
        if (unit == map::kBroadcastUnit) {
            if (pdu[0] == map::kWriteSingleCoil) {
                if (Expected(model_, channels_, pdu) == pdu && Word(&pdu[3]) == map::kCoilOn) model_.Clear();
                module.Answer(pdu.data(), pdu.size());
            }
            CheckState();
            return;
        }
        if (unit != module.Unit()) return;
        const std::vector<std::uint8_t> expected = Expected(model_, channels_, pdu);
        std::vector<std::uint8_t> reply = module.Answer(pdu.data(), pdu.size());
        Check(reply == expected,
              "reply " + Hex(reply) + "to " + Hex(request) + "instead of " + Hex(expected));
        if (pdu[0] == map::kWriteSingleCoil && reply == pdu && Word(&pdu[3]) == map::kCoilOn) model_.Clear();
        CheckState();
        CheckFrame(modules_.faults.Reply(module.Unit(), request[1], reply), reply);
    }

    // With no fault the reply goes out as unit, PDU and a good CRC.
    void CheckFrame(const sim::Outgoing& out, const std::vector<std::uint8_t>& pdu) const {
        for (const sim::Outgoing::Piece& piece : out.pieces)
            Check(piece.bytes.size() <= MaxFrame + kMaxNoise,
                  "reply piece longer than an RTU frame and noise");
        if (modules_.faults.Current().kind != sim::Fault::None) return;
        std::vector<std::uint8_t> frame{static_cast<std::uint8_t>(Module().Unit())};
        frame.insert(frame.end(), pdu.begin(), pdu.end());
        frame.resize(frame.size() + 2);
        tolv::rtu::AppendCrc(frame.data(), frame.size() - 2);
        Check(out.pieces.size() == 1 && out.pieces[0].delay.count() == 0 && out.pieces[0].bytes == frame,
              "reply frame bent without a fault");
    }

    static constexpr std::size_t MaxFrame = 256;
    static constexpr std::size_t kMaxNoise = 8;  // noise-first:0 glues up to 8 bytes on
    int channels_;
    sim::Modules modules_;
    sim::Framer framer_;
    Model model_;
    sim::Clock::time_point now_{};
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Input in(data, size);
    const int unit = 1 + in.Byte() % map::kLastUnit;
    const int channels = 1 + in.Byte() % map::kMaxChannels;
    std::uint32_t inputs = 0;
    for (int i = 0; i < 4; ++i) inputs |= static_cast<std::uint32_t>(in.Byte()) << (8 * i);
    Harness h(unit, channels, inputs);
    while (!in.AtEnd()) {
        switch (in.Byte() % 4) {
            case 0:
                h.Arrive(in.Bytes(in.Byte() % 64));
                break;
            case 1:
                h.Silence();
                break;
            case 2: {
                std::vector<std::uint8_t> text = in.Bytes(in.Byte() % 32);
                h.Command(std::string(text.begin(), text.end()));
                break;
            }
            default: {
                std::string name = kFaultNames[in.Byte() % std::size(kFaultNames)];
                int value = in.Byte();
                h.Command("fault " + name + ":" + std::to_string(value));
                h.Command("fault " + name);
                break;
            }
        }
    }
    h.Silence();
    return 0;
}

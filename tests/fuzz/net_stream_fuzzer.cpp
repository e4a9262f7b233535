// The network lines' framings on arbitrary streams cut into arbitrary
// segments: Telnet's (rfc2217_line.cpp's codec) and Modbus TCP's MBAP.
//
// Input: byte 0 the seed of the cuts, then the stream.  Checks:
//   Telnet  the stream decoded whole and decoded in the seed's segments
//           gives the same data and the same commands; no more data than
//           bytes; and the stream taken as data, escaped by a server with
//           commands put in between at the seed's places and cut into its
//           segments, decodes to exactly that data (0xFF included)
//   MBAP    the stream reassembled whole and in segments gives the same
//           responses (transaction, unit, PDU) up to the same failure; each
//           one's PDU as long as its header says, within the longest
//  frame.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "mbap_codec.h"
#include "telnet_codec.h"

namespace {

using Bytes = std::vector<std::uint8_t>;
namespace tn = tolv::telnet;
namespace mbap = tolv::mbap;

void Check(bool condition, const char* what) {
    if (condition) return;
    std::fprintf(stderr, "net_stream_fuzzer: %s\n", what);
    std::abort();
}

// Segment lengths from a seed: 1 to 16 bytes, a small generator of its own.
class Cuts {
public:
    explicit Cuts(std::uint8_t seed) : state_(seed * 2654435761u + 1) {}
    std::size_t Next() {
        state_ = state_ * 1103515245u + 12345u;
        return 1 + (state_ >> 16) % 16;
    }

private:
    std::uint32_t state_;
};

class Record final : public tn::Commands {
public:
    void Negotiation(std::uint8_t verb, std::uint8_t option) override {
        text += "N" + std::to_string(verb) + "," + std::to_string(option) + ";";
    }
    void Subnegotiation(const std::uint8_t* bytes, std::size_t length) override {
        Check(length > 0, "an empty subnegotiation reported");
        text += "S" + std::string(bytes, bytes + length) + ";";
    }
    std::string text;
};

Bytes Decode(const Bytes& stream, std::uint8_t seed, bool whole, Record& commands) {
    tn::Decoder decoder;
    Cuts cuts(seed);
    Bytes data;
    Bytes chunk(stream.size());
    for (std::size_t at = 0; at < stream.size();) {
        const std::size_t n = whole ? stream.size() : std::min(cuts.Next(), stream.size() - at);
        std::size_t length = 0;
        decoder.Take(stream.data() + at, n, chunk.data(), &length, commands);
        Check(length <= n, "more data than bytes");
        data.insert(data.end(), chunk.begin(), chunk.begin() + static_cast<long>(length));
        at += n;
    }
    return data;
}

void Telnet(const Bytes& stream, std::uint8_t seed) {
    Record whole, cut;
    Check(Decode(stream, seed, true, whole) == Decode(stream, seed, false, cut),
          "data depends on the segments");
    Check(whole.text == cut.text, "commands depend on the segments");

    // The stream as data through a server that escapes it and puts
    // commands between its bytes.
    Bytes sent;
    Cuts places(static_cast<std::uint8_t>(seed ^ 0x5A));
    for (std::uint8_t byte : stream) {
        std::uint8_t escaped[2];
        sent.insert(sent.end(), escaped, escaped + tn::Escape(&byte, 1, escaped));
        if (places.Next() == 1) sent.insert(sent.end(), {tn::kIac, tn::kWill, 1});
        if (places.Next() == 2) {
            const std::uint8_t notice[] = {tn::kComPort, 106, 0xFF};
            std::uint8_t out[16];
            sent.insert(sent.end(), out, out + tn::Subnegotiation(notice[0], notice + 1, 2, out));
        }
    }
    Record commands;
    Check(Decode(sent, seed, false, commands) == stream, "escaped data does not decode to itself");
}

struct Found {
    std::vector<std::string> frames;
    bool bad = false;
};

Found Reassemble(const Bytes& stream, std::uint8_t seed, bool whole) {
    Found found;
    mbap::Reassembler reassembler;
    Cuts cuts(seed);
    for (std::size_t at = 0; at < stream.size() && !found.bad;) {
        const std::size_t n = whole ? stream.size() - at : std::min(cuts.Next(), stream.size() - at);
        const std::size_t took = reassembler.Add(stream.data() + at, n);
        at += took;
        mbap::Frame frame;
        mbap::Reassembler::Result result;
        while ((result = reassembler.Next(&frame)) == mbap::Reassembler::Result::Frame) {
            Check(frame.pduLength >= 1 && mbap::kHeaderLength + frame.pduLength <= mbap::kLongestFrame,
                  "a response longer than the longest frame");
            std::uint8_t rtu[mbap::kLongestRtu];
            const std::size_t length = mbap::ToRtu(frame, rtu);
            Check(length == frame.pduLength + 3, "an RTU frame of the wrong length");
            found.frames.push_back(std::to_string(frame.transaction) + ":" + std::string(rtu, rtu + length));
        }
        found.bad = result == mbap::Reassembler::Result::Bad;
        Check(took > 0 || found.bad || n == 0, "a stream that stops being taken");
    }
    return found;
}

void Mbap(const Bytes& stream, std::uint8_t seed) {
    Found whole = Reassemble(stream, seed, true);
    Found cut = Reassemble(stream, seed, false);
    Check(whole.bad == cut.bad, "a failure that depends on the segments");
    Check(whole.frames == cut.frames, "responses that depend on the segments");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    const Bytes stream(data + 1, data + size);
    Telnet(stream, data[0]);
    Mbap(stream, data[0]);
    return 0;
}

// net_codecs_test.cpp - the network lines' framings apart from any I/O:
// Telnet's (0xFF doubled out, commands taken out in) and Modbus TCP's MBAP
// (responses cut out of the stream by their length).  Each stream is fed
// whole and one byte at a time: a network cuts it anywhere.
#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include <tolvsdk/rtu_crc.h>

#include "mbap_codec.h"
#include "telnet_codec.h"

namespace {

using Bytes = std::vector<std::uint8_t>;
namespace tn = tolv::telnet;
namespace mbap = tolv::mbap;

// ---- Telnet -------------------------------------------------------------------

TEST(TelnetEscape, DoublesEveryFfAndNothingElse) {
    const Bytes data{0x01, 0xFF, 0xFF, 0x00, 0xFE};
    // Room for the worst case, where each input byte is 0xFF and doubles; the returned count then
    // trims it. Here 5 bytes get 10 of room and 7 are used.
    Bytes out(2 * data.size());
    out.resize(tn::Escape(data.data(), data.size(), out.data()));
    EXPECT_EQ(out, (Bytes{0x01, 0xFF, 0xFF, 0xFF, 0xFF, 0x00, 0xFE}));
}

struct Decoded {
    Bytes data;
    std::string commands;  // "DO 44;SB 44 101 0 0 37 128;"
};

// Writes the decoder's callbacks as text in the order they come, so one string comparison checks
// kind, order and content. It holds only a reference, so the string must outlive it.
class Collect final : public tn::Commands {
public:
    explicit Collect(std::string& out) : out_(out) {}
    void Negotiation(std::uint8_t verb, std::uint8_t option) override {
        const char* name = verb == tn::kWill   ? "WILL"
                           : verb == tn::kWont ? "WONT"
                           : verb == tn::kDo   ? "DO"
                                               : "DONT";
        out_ += std::string(name) + " " + std::to_string(option) + ";";
    }
    void Subnegotiation(const std::uint8_t* bytes, std::size_t length) override {
        out_ += "SB";
        for (std::size_t i = 0; i < length; ++i) out_ += " " + std::to_string(bytes[i]);
        out_ += ";";
    }

private:
    std::string& out_;
};

// One decoder serves the whole stream, so a command cut between two segments has to be carried
// over inside it. The segment must not be 0, or the loop would never advance.
Decoded Decode(const Bytes& stream, std::size_t segment) {
    Decoded result;
    Collect commands(result.commands);
    tn::Decoder decoder;
    for (std::size_t at = 0; at < stream.size(); at += segment) {
        const std::size_t n = std::min(segment, stream.size() - at);
        // The room equals the piece fed in, so Take must not give out more data bytes than it was
        // given.
        Bytes data(n);
        std::size_t length = 0;
        decoder.Take(stream.data() + at, n, data.data(), &length, commands);
        result.data.insert(result.data.end(), data.begin(), data.begin() + static_cast<long>(length));
    }
    return result;
}

struct TelnetCase {
    const char* name;
    Bytes stream;
    Bytes data;
    std::string commands;
};

void PrintTo(const TelnetCase& c, std::ostream* out) {
    *out << c.name;
}

// 0xFF 0xFD 0x2C reads as DO 44, and 0xFF 0xFA to 0xFF 0xF0 encloses a subnegotiation, reported
// without those marks and with 0xFF 0xFF as one 255. In the broken-off row, 0xFF 0x01 ends the
// subnegotiation unreported, and 0x01 is not data either.
const TelnetCase kTelnet[] = {
    {"plain_data", {0x01, 0x02, 0x02}, {0x01, 0x02, 0x02}, ""},
    {"a_doubled_ff_is_one_data_byte", {0x01, 0xFF, 0xFF, 0x02}, {0x01, 0xFF, 0x02}, ""},
    {"negotiations_taken_out",
     {0x01, 0xFF, 0xFD, 0x2C, 0x02, 0xFF, 0xFB, 0x00},
     {0x01, 0x02},
     "DO 44;WILL 0;"},
    {"a_subnegotiation_with_a_doubled_ff",
     {0x05, 0xFF, 0xFA, 0x2C, 0x65, 0x00, 0xFF, 0xFF, 0x25, 0x80, 0xFF, 0xF0, 0x06},
     {0x05, 0x06},
     "SB 44 101 0 255 37 128;"},
    {"other_commands_dropped", {0x01, 0xFF, 0xF1, 0x02, 0xFF, 0xF9, 0x03}, {0x01, 0x02, 0x03}, ""},
    {"a_broken_off_subnegotiation_is_dropped", {0xFF, 0xFA, 0x2C, 0x65, 0xFF, 0x01, 0x07}, {0x07}, ""},
    {"a_subnegotiation_longer_than_kept_is_dropped",
     [] {
         // Option 44 with 100 bytes after it, properly ended: no command is reported, yet the 0x09
         // that follows must still come out as data.
         Bytes b{0xFF, 0xFA, 0x2C};
         b.insert(b.end(), 100, 0x11);
         b.insert(b.end(), {0xFF, 0xF0, 0x09});
         return b;
     }(),
     {0x09},
     ""},
};

class TelnetDecodeTest : public testing::TestWithParam<TelnetCase> {};

TEST_P(TelnetDecodeTest, WholeOrInSingleBytes) {
    const TelnetCase& c = GetParam();
    // Segments of two can end inside a pair and begin the next piece with its other half plus
    // fresh data: 01 FF | FF 02.
    for (std::size_t segment : {c.stream.size(), std::size_t{1}, std::size_t{2}}) {
        Decoded got = Decode(c.stream, segment);
        EXPECT_EQ(got.data, c.data) << "segments of " << segment;
        EXPECT_EQ(got.commands, c.commands) << "segments of " << segment;
    }
}

// The row's name becomes part of the test's name, so it must be unique and made of letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(Streams, TelnetDecodeTest, testing::ValuesIn(kTelnet),
                         [](const testing::TestParamInfo<TelnetCase>& info) { return info.param.name; });

TEST(TelnetSubnegotiation, SetBaudRateEscapesItsValue) {
    const std::uint8_t value[] = {0x01, 0x00, 0x00, 0xFF, 0x00};
    std::uint8_t out[32];
    // Three bytes open the frame and two close it; the five value bytes become six because their
    // 0xFF is doubled, which makes 11.
    const std::size_t n = tn::Subnegotiation(tn::kComPort, value, sizeof value, out);
    EXPECT_EQ(Bytes(out, out + n), (Bytes{0xFF, 0xFA, 0x2C, 0x01, 0x00, 0x00, 0xFF, 0xFF, 0x00, 0xFF, 0xF0}));
}

// ---- MBAP ---------------------------------------------------------------------

Bytes Rtu(Bytes unitAndPdu) {
    // The length without the CRC is kept before the resize, since AppendCrc gets that count and
    // needs the two extra bytes already there.
    const std::size_t n = unitAndPdu.size();
    unitAndPdu.resize(n + 2);
    tolv::rtu::AppendCrc(unitAndPdu.data(), n);
    return unitAndPdu;
}

TEST(MbapFromRtu, TheRequestUnderItsTransactionWithoutTheCrc) {
    const Bytes request = Rtu({0x05, 0x02, 0x00, 0x00, 0x00, 0x14});
    std::uint8_t out[mbap::kLongestFrame];
    // The 8 RTU bytes lose their 2 of CRC and gain a 6-byte header: transaction 0x1234, protocol
    // 0, and length 6, which counts the unit and the PDU.
    const std::size_t n = mbap::FromRtu(request.data(), request.size(), 0x1234, out);
    EXPECT_EQ(Bytes(out, out + n),
              (Bytes{0x12, 0x34, 0x00, 0x00, 0x00, 0x06, 0x05, 0x02, 0x00, 0x00, 0x00, 0x14}));
}

struct Cut {
    std::vector<std::uint16_t> transactions;  // of the frames found, in order
    Bytes lastRtu;
    bool bad = false;
};

Cut Reassemble(const Bytes& stream, std::size_t segment) {
    Cut cut;
    mbap::Reassembler reassembler;
    for (std::size_t at = 0; at < stream.size();) {
        const std::size_t n = std::min(segment, stream.size() - at);
        // Add may take fewer bytes than offered, so the position moves by what it took and the
        // rest is offered again.
        at += reassembler.Add(stream.data() + at, n);
        mbap::Frame frame;
        mbap::Reassembler::Result result;
        // One piece can complete several frames, so Next is called until it reports something
        // other than a frame.
        while ((result = reassembler.Next(&frame)) == mbap::Reassembler::Result::Frame) {
            cut.transactions.push_back(frame.transaction);
            std::uint8_t rtu[mbap::kLongestRtu];
            cut.lastRtu.assign(rtu, rtu + mbap::ToRtu(frame, rtu));
        }
        if (result == mbap::Reassembler::Result::Bad) {
            cut.bad = true;
            break;
        }
    }
    return cut;
}

// The length's high byte is fixed at 0, so unit and PDU together must stay within 255 bytes.
Bytes Response(std::uint16_t transaction, Bytes unitAndPdu, std::uint16_t protocol = 0) {
    Bytes adu{static_cast<std::uint8_t>(transaction >> 8),
              static_cast<std::uint8_t>(transaction),
              static_cast<std::uint8_t>(protocol >> 8),
              static_cast<std::uint8_t>(protocol),
              0,
              static_cast<std::uint8_t>(unitAndPdu.size())};
    adu.insert(adu.end(), unitAndPdu.begin(), unitAndPdu.end());
    return adu;
}

Bytes operator+(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

struct MbapCase {
    const char* name;
    Bytes stream;
    std::vector<std::uint16_t> transactions;
    bool bad;
};

void PrintTo(const MbapCase& c, std::ostream* out) {
    *out << c.name;
}

// Must stand before kMbap, whose rows copy it while they are initialized.
const Bytes kReply = {0x05, 0x02, 0x03, 0xDE, 0xBC, 0x0A};

// An unfinished next frame is neither a frame nor an error. Length 1 covers the unit alone, and
// 0x0100 is 256, above the 254 of the longest frame.
const MbapCase kMbap[] = {
    {"one_response", Response(7, kReply), {7}, false},
    {"two_glued", Response(6, kReply) + Response(7, kReply), {6, 7}, false},
    {"a_response_and_the_start_of_the_next", Response(7, kReply) + Bytes{0x00, 0x08, 0x00}, {7}, false},
    {"protocol_id_not_zero", Response(7, kReply, 1), {}, true},
    {"length_without_a_pdu", Bytes{0, 7, 0, 0, 0, 1, 5}, {}, true},
    {"length_past_the_longest_frame", Bytes{0, 7, 0, 0, 0x01, 0x00, 5}, {}, true},
};

class MbapReassembleTest : public testing::TestWithParam<MbapCase> {};

TEST_P(MbapReassembleTest, WholeOrInSingleBytes) {
    const MbapCase& c = GetParam();
    // Segments of five split the first header between the two bytes of its length, at offsets 4
    // and 5.
    for (std::size_t segment : {c.stream.size(), std::size_t{1}, std::size_t{5}}) {
        Cut got = Reassemble(c.stream, segment);
        EXPECT_EQ(got.transactions, c.transactions) << "segments of " << segment;
        EXPECT_EQ(got.bad, c.bad) << "segments of " << segment;
        // Rows that yield frames end with kReply as the last one, so its RTU form, CRC included,
        // can be checked; the others leave lastRtu empty.
        if (!c.transactions.empty()) {
            EXPECT_EQ(got.lastRtu, Rtu(kReply));
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Streams, MbapReassembleTest, testing::ValuesIn(kMbap),
                         [](const testing::TestParamInfo<MbapCase>& info) { return info.param.name; });

// The longest response fits the bounded buffer; it takes no more than one.
TEST(MbapReassembler, TakesNoMoreThanItsRoom) {
    // One unit byte and 253 of PDU give a length of 254, and 260 bytes with the header.
    Bytes longest = Response(1, Bytes(253 + 1, 0x11));
    longest[4] = 0x00;
    longest[5] = 254;
    ASSERT_EQ(longest.size(), mbap::kLongestFrame);
    mbap::Reassembler reassembler;
    const Bytes flood = longest + longest;
    EXPECT_EQ(reassembler.Add(flood.data(), flood.size()), mbap::kLongestFrame);
    mbap::Frame frame;
    EXPECT_EQ(reassembler.Next(&frame), mbap::Reassembler::Result::Frame);
    EXPECT_EQ(frame.pduLength, 253u);
    // Taking the first frame out must have freed its room, or a second one of full length would
    // not fit.
    EXPECT_EQ(reassembler.Add(flood.data() + mbap::kLongestFrame, mbap::kLongestFrame), mbap::kLongestFrame);
}

}  // namespace

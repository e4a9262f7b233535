// faults.h - the faults the simulator injects into its replies, for tests.
//
//   none                 replies as a good module does
//   silent               reads requests, never replies
//   bad-crc              the reply's CRC is wrong
//   exception:N          every request gets exception N (1 to 255)
//   wrong-unit           the reply comes from another unit id
//   short                the reply stops before its CRC
//   junk-after           three stray bytes follow the reply without a gap
//   late:MS              the reply comes MS milliseconds late
//   bad-echo             a write's echo carries another value than the request
//   other-unit-first:MS  a good frame from another unit (its data inverted,
//                        so that taking it shows as a wrong value), then the
//                        real reply MS milliseconds after it
//   noise-first:MS       1 to 8 random bytes, then the real reply MS
//                        milliseconds after them; MS = 0 glues the noise to
//                        the reply's front in one write, without a gap
//   noise:P              in a share of P percent (0 to 100, whole numbers)
//                        of the replies one byte is corrupted (CRC-16 always
//                        catches a single bad byte); the others are good
//   echo                 an adapter that echoes each request (any unit, also
//                        a broadcast) with a dead module behind it: no reply
//   local-echo           the same adapter with a live module: the echo, then
//                        the reply
//   late-then-silent:MS  the first reply after the fault is set comes MS
//                        milliseconds late, every later one never
//   busy:N               the first N requests after the fault is set get
//                        exception 6 (server device busy), the rest good
//                        replies
//   garble:SEED          each reply draws one fault from a fixed mix (about
//                        half good replies; other-unit-first, noise-first,
//                        noise, junk-after, bad-crc, short, wrong-unit,
//                        silent, late of 100 to 800 ms and exception 6), from
//                        a pseudo-random sequence seeded with SEED: the same
//                        SEED and the same requests give the same faults.
//                        Echoes are left out of the mix: an adapter echoes
//                        always or never.
//
// The random choices (noise bytes, which replies noise:P corrupts, what
// garble draws) come from one xorshift32 sequence, seeded by --seed or by
// garble's SEED, so that a run can be repeated.
#ifndef DIMODULE_SIM_FAULTS_H
#define DIMODULE_SIM_FAULTS_H

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace sim {

struct Fault {
    enum Kind {
        None,
        Silent,
        BadCrc,
        Exception,
        WrongUnit,
        ShortFrame,
        JunkAfter,
        Late,
        BadEcho,
        OtherUnitFirst,
        NoiseFirst,
        Noise,
        Echo,
        LocalEcho,
        LateThenSilent,
        Busy,
        Garble,
    };
    Kind kind = None;
    int value = 0;  // the exception code, delay, percentage, count or seed
};

// False for text that names no fault.
bool ParseFault(std::string_view text, Fault* fault);
std::string FaultName(const Fault& fault);

// What goes on the line for one request: pieces in order, each written in
// one write `delay` after the request arrived.  No pieces: no reply.
struct Outgoing {
    struct Piece {
        std::chrono::milliseconds delay{0};
        std::vector<std::uint8_t> bytes;
    };
    std::vector<Piece> pieces;
    std::string note;  // the fault applied, for the log; "" for none
};

// The fault in force and the state it keeps between replies (the counts of
// busy and late-then-silent, the random sequence).
class Faults {
public:
    explicit Faults(std::uint32_t seed = 1);

    // A new fault from now on; its counts start again.
    void Set(const Fault& fault);
    const Fault& Current() const { return fault_; }

    // True when each request is echoed before anything else happens.
    bool Echoes() const { return fault_.kind == Fault::Echo || fault_.kind == Fault::LocalEcho; }

    // The reply of `unit` whose good PDU is `pdu`, to a request whose
    // function code is `function`, as the fault bends it.
    Outgoing Reply(int unit, std::uint8_t function, std::vector<std::uint8_t> pdu);

private:
    std::uint32_t Next();
    std::uint32_t Below(std::uint32_t bound) { return Next() % bound; }
    // The fault this reply gets: the stateful and random faults resolved
    // into one of the simple ones.
    Fault ThisReply();
    Fault Draw();
    Outgoing Bend(const Fault& fault, int unit, std::uint8_t function, std::vector<std::uint8_t> pdu);

    Fault fault_;
    int replies_ = 0;  // replies since the fault was set
    std::uint32_t random_;
};

}  // namespace sim

#endif  // DIMODULE_SIM_FAULTS_H

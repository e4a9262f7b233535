// pattern.h - an input timeline, so that the latches fill over time.
//
//   walk    one input high at a time, moving up one channel per step and
//           wrapping: every input rises and falls once per lap
//   count   the inputs count up in binary, one per step
//   random  a fixed pseudo-random sequence (xorshift32, seeded)
#ifndef DIMODULE_SIM_PATTERN_H
#define DIMODULE_SIM_PATTERN_H

#include <cstdint>
#include <string_view>

namespace sim {

class Pattern {
public:
    enum Kind { None, Walk, Count, Random };

    Pattern() = default;
    Pattern(Kind kind, int channels, std::uint32_t seed);

    static bool Parse(std::string_view text, Kind* kind);

    // The inputs at the current step, then at each following step.
    std::uint32_t Current() const { return current_; }
    std::uint32_t Step();

private:
    std::uint32_t At(std::uint64_t step);

    Kind kind_ = None;
    int channels_ = 1;
    std::uint64_t step_ = 0;
    std::uint32_t random_ = 1;
    std::uint32_t current_ = 0;
};

}  // namespace sim

#endif  // DIMODULE_SIM_PATTERN_H

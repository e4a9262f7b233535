// pattern.cpp - the input timelines.
#include "pattern.h"

#include <tolvsdk/module_map.h>

namespace sim {

// Computes the input states for each step of a timeline. The constructor takes step 0, and each
// Step moves on by one. Walk and Count depend on the step number alone, but Random changes random_
// on every call of At, so its sequence depends on the calls made.
Pattern::Pattern(Kind kind, int channels, std::uint32_t seed)
    : kind_(kind), channels_(channels), random_(seed != 0 ? seed : 1) {
    current_ = At(0);
}

bool Pattern::Parse(std::string_view text, Kind* kind) {
    if (text == "walk")
        *kind = Walk;
    else if (text == "count")
        *kind = Count;
    else if (text == "random")
        *kind = Random;
    else
        return false;
    return true;
}

std::uint32_t Pattern::Step() {
    current_ = At(++step_);
    return current_;
}

std::uint32_t Pattern::At(std::uint64_t step) {
    std::uint32_t mask = tolv::map::ChannelMask(channels_);
    switch (kind_) {
        case Walk:
            // With 16 channels, step 17 gives 1 << 1, so the walk starts over after the last
            // channel.
            return 1u << (step % static_cast<std::uint64_t>(channels_));
        case Count:
            return static_cast<std::uint32_t>(step) & mask;
        case Random:
            // Zero would stay zero through these shifts and XORs, which is why the constructor
            // replaces a seed of 0 by 1.
            random_ ^= random_ << 13;
            random_ ^= random_ >> 17;
            random_ ^= random_ << 5;
            return random_ & mask;
        case None:
            break;
    }
    return 0;
}

}  // namespace sim

// progress.cpp - [#########...........]  42%  38400 baud, address 120  12 s left
#include "progress.h"

#include <algorithm>
#include <cmath>

namespace dimodule {
namespace {

constexpr int kBarWidth = 30;

}  // namespace

Progress::~Progress() {
    Clear();
}

void Progress::Show(double done, double secondsLeft, const std::string& where) {
    if (!shown_) return;
    // Keeps both counts below within 0 to kBarWidth; a negative one would turn into a huge size_t.
    done = std::clamp(done, 0.0, 1.0);
    // Rounded down, so the bar is full only at 1.0: 0.42 * 30 is 12.6 and fills 12 places.
    const int filled = static_cast<int>(done * kBarWidth);
    std::string bar(static_cast<std::size_t>(filled), '#');
    bar.append(static_cast<std::size_t>(kBarWidth - filled), '.');
    const long left = std::lround(std::max(0.0, secondsLeft));
    std::fprintf(out_, "\r\033[K[%s] %3d%%  %s  %ld s left", bar.c_str(), static_cast<int>(done * 100),
                 where.c_str(), left);
    std::fflush(out_);
    drawn_ = true;
}

void Progress::Clear() {
    // Nothing is written unless Show drew a bar, so a Progress that is not shown stays silent in
    // its destructor too.
    if (!drawn_) return;
    std::fputs("\r\033[K", out_);
    std::fflush(out_);
    drawn_ = false;
}

}  // namespace dimodule

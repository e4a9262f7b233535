// report.cpp - cells and the goal count.
#include "report.h"

#include <cstdio>

namespace bench {

// Misses count as judged too; only their text is kept.
const char* Goals::Judge(bool met, const std::string& what) {
    ++judged_;
    if (!met) missed_.push_back(what);
    return met ? "met" : "MISSED";
}

void Goals::PrintSummary() const {
    // The met count is derived: 7 judged with 2 missed prints "goals: 5 of 7 met".
    std::printf("goals: %d of %d met\n", judged_ - static_cast<int>(missed_.size()), judged_);
    if (missed_.empty()) return;
    std::string list;
    for (const std::string& what : missed_) list += (list.empty() ? "" : "; ") + what;
    std::printf("missed: %s\n", list.c_str());
}

// Both branches fill three cells of the same width, so a failed row stays aligned while `width` is
// at least 6, the length of "failed".
std::string SpreadCells(const std::optional<Spread>& spread, int width) {
    char text[96];
    if (!spread)
        std::snprintf(text, sizeof text, "%*s %*s %*s", width, "-", width, "failed", width, "-");
    else
        std::snprintf(text, sizeof text, "%*.2f %*.2f %*.2f", width, spread->min.count(), width,
                      spread->median.count(), width, spread->max.count());
    return text;
}

std::string Ms(double ms, int decimals) {
    char text[32];
    std::snprintf(text, sizeof text, "%.*f", decimals, ms);
    return text;
}

}  // namespace bench

// lamps.cpp - rows of lamps in ANSI terminal sequences.
//
// A lit lamp is a filled circle and a dark one an empty circle where the
// terminal's character set is UTF-8, '#' and '.' otherwise.  Lamps come in
// groups of eight, each group under its first channel's number.
#include "lamps.h"

#include <langinfo.h>

#include <cstring>

namespace dimodule {
namespace {

constexpr int kGroup = 8;
constexpr int kRows = 4;
const char kLabelWidth[] = "     ";  // "high " and the others

bool Utf8Terminal() {
    const char* codeset = nl_langinfo(CODESET);
    return codeset != nullptr && std::strcmp(codeset, "UTF-8") == 0;
}

}  // namespace

Lamps::Lamps(std::FILE* out, int channels)
    : out_(out),
      channels_(channels),
      on_(Utf8Terminal() ? "\u25cf" : "#"),
      off_(Utf8Terminal() ? "\u25cb" : ".") {}

Lamps::~Lamps() {
    Erase();
}

std::string Lamps::Row(const char* label, DWORD bits) const {
    std::string row = label;
    row.append(sizeof kLabelWidth - 1 - std::strlen(label), ' ');
    for (int channel = 0; channel < channels_; ++channel) {
        if (channel > 0 && channel % kGroup == 0) row += ' ';
        row += ((bits >> channel) & 1u) != 0 ? on_ : off_;
    }
    return row;
}

void Lamps::Draw(const Reading& reading) {
    std::string block;
    if (drawn_) block += "\r\033[" + std::to_string(kRows - 1) + "A\033[J";
    block += "\033[?25l";
    std::string numbers = kLabelWidth;
    for (int group = 0; group * kGroup < channels_; ++group) {
        std::string label = std::to_string(group * kGroup);
        label.resize(kGroup + 1, ' ');
        numbers += label;
    }
    while (!numbers.empty() && numbers.back() == ' ') numbers.pop_back();
    block += numbers + "\n" + Row("in", reading.di) + "\n" + Row("high", reading.high) + "\n" +
             Row("low", reading.low);
    std::fputs(block.c_str(), out_);
    std::fflush(out_);
    drawn_ = true;
}

void Lamps::Erase() {
    if (!drawn_) return;
    std::fprintf(out_, "\r\033[%dA\033[J\033[?25h", kRows - 1);
    std::fflush(out_);
    drawn_ = false;
}

}  // namespace dimodule

// dialog_units.cpp - dialog units to pixels, from the dialog font's metrics.
#include "dialog_units.h"

#include <algorithm>
#include <cctype>
#include <cmath>

#include <FL/fl_draw.H>

namespace x11 {
namespace {

constexpr int kLogicalDpi = 96;
constexpr int kDefaultPointSize = 8;
constexpr const char* kLetters = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";

std::string LowerAscii(std::u16string_view text) {
    std::string lower;
    for (char16_t c : text) {
        lower += c < 0x80 ? static_cast<char>(std::tolower(static_cast<unsigned char>(c))) : '?';
    }
    return lower;
}

// a * b / c rounded to the nearest integer, halves away from zero.
int MulDiv(int a, int b, int c) {
    const long long product = static_cast<long long>(a) * b;
    const long long half = c / 2;
    return static_cast<int>(product >= 0 ? (product + half) / c : (product - half) / c);
}

}  // namespace

DialogFont MapDialogFont(std::u16string_view typeface, int pointSize) {
    const std::string name = LowerAscii(typeface);
    const bool fixed = name.find("courier") != std::string::npos ||
                       name.find("fixedsys") != std::string::npos ||
                       name.find("terminal") != std::string::npos;
    const int points = pointSize > 0 ? pointSize : kDefaultPointSize;
    DialogFont font;
    font.face = fixed ? FL_COURIER : FL_HELVETICA;
    font.size = std::max(1, MulDiv(points, kLogicalDpi, 72));
    return font;
}

BaseUnits BaseUnitsFromMetrics(double letterWidth, int height) {
    // The platform sums the 52 letters, then takes (sum / 26 + 1) / 2 in
    // integers: the average width rounded half up.
    const int sum = static_cast<int>(std::floor(letterWidth));
    return {std::max(1, (sum / 26 + 1) / 2), std::max(1, height)};
}

BaseUnits MeasureBaseUnits(const DialogFont& font) {
    fl_font(font.face, font.size);
    return BaseUnitsFromMetrics(fl_width(kLetters), fl_height());
}

PixelRect ToPixels(const BaseUnits& base, int x, int y, int cx, int cy) {
    return {MulDiv(x, base.x, 4), MulDiv(y, base.y, 8), MulDiv(cx, base.x, 4), MulDiv(cy, base.y, 8)};
}

}  // namespace x11

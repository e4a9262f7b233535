// The word wrap of core/text.h.
#include "core/text.h"

namespace core {
namespace {

// One paragraph of a text (no line breaks) and how wide its characters are.
class Paragraph {
public:
    Paragraph(std::u32string_view text, std::size_t begin, std::size_t end,
              const std::function<int(std::size_t)>& widthOf)
        : text_(text), end_(end), widthOf_(widthOf), at_(begin) {}

    // Appends the paragraph's lines to `lines`.
    void WrapInto(int width, std::vector<TextLine>& lines) {
        SkipSpaces();
        if (at_ == end_) lines.push_back({at_, at_});
        while (at_ < end_) {
            lines.push_back(NextLine(width));
            SkipSpaces();
        }
    }

private:
    // The line that starts at the current character, which is no space.
    TextLine NextLine(int width) {
        const std::size_t begin = at_;
        const std::size_t firstEnd = WordEnd(begin);
        if (Width(begin, firstEnd) > width) return Cut(width);
        std::size_t end = firstEnd;
        int used = Width(begin, end);
        for (std::size_t next = SpacesEnd(end); next < end_; next = SpacesEnd(end)) {
            const std::size_t wordEnd = WordEnd(next);
            const int more = Width(end, wordEnd);
            if (used + more > width) break;
            used += more;
            end = wordEnd;
        }
        at_ = end;
        return {begin, end};
    }

    // A word wider than a line: as many of its characters as fit, at least one.
    TextLine Cut(int width) {
        const std::size_t begin = at_;
        int used = widthOf_(at_++);
        while (at_ < end_ && text_[at_] != U' ' && used + widthOf_(at_) <= width) used += widthOf_(at_++);
        return {begin, at_};
    }

    std::size_t WordEnd(std::size_t i) const {
        while (i < end_ && text_[i] != U' ') ++i;
        return i;
    }
    std::size_t SpacesEnd(std::size_t i) const {
        while (i < end_ && text_[i] == U' ') ++i;
        return i;
    }
    void SkipSpaces() { at_ = SpacesEnd(at_); }
    int Width(std::size_t begin, std::size_t end) const {
        int width = 0;
        for (std::size_t i = begin; i < end; ++i) width += widthOf_(i);
        return width;
    }

    std::u32string_view text_;
    std::size_t end_;
    const std::function<int(std::size_t)>& widthOf_;
    std::size_t at_;
};

}  // namespace

std::vector<TextLine> WrapLines(std::u32string_view text, int width,
                                const std::function<int(std::size_t)>& widthOf) {
    std::vector<TextLine> lines;
    if (text.empty()) return lines;
    for (std::size_t start = 0;;) {
        std::size_t end = text.find(U'\n', start);
        if (end == std::u32string_view::npos) end = text.size();
        const std::size_t stop = end > start && text[end - 1] == U'\r' ? end - 1 : end;
        Paragraph(text, start, stop, widthOf).WrapInto(width, lines);
        if (end == text.size()) return lines;
        start = end + 1;
    }
}

}  // namespace core

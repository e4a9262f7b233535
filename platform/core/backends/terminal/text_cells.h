// text_cells.h - the platform's UTF-16 text as the terminal shows it.
//
// FINAL CUT keeps text as wchar_t (UTF-32 here); the core library keeps
// UTF-16.  These conversions are exact for every valid string, so text the
// operator types reads back unchanged.  Widths are terminal columns as the
// C library's wcwidth() gives them in the running locale, the measure FINAL
// CUT draws with.
#ifndef TERMINAL_TEXT_CELLS_H
#define TERMINAL_TEXT_CELLS_H

#include <string>
#include <string_view>
#include <vector>

namespace terminal {

// UTF-16 to UTF-32; an unpaired surrogate becomes U+FFFD.
std::wstring ToWide(std::u16string_view text);

// UTF-32 to UTF-16; a value that is no Unicode scalar becomes U+FFFD.
std::u16string FromWide(std::wstring_view text);

// `text` as the running locale can show it, for texts the operator only
// reads (labels, buttons, captions, message boxes): a character the
// locale's encoding has no form for becomes a plain one instead of a blank
// - a full-width form (such as the full-width colon, or the ideographic
// space) the ASCII character it stands for (core::AsciiOfWideForm), any
// other '?'.  In a UTF-8 locale the text is unchanged.
std::wstring Shown(std::u16string_view text);

// Columns that `text` takes on the terminal.  A character the locale calls
// unprintable counts as one column, so that a measure never comes out short.
int TextWidth(std::wstring_view text);

// `text` in lines of at most `width` columns, by the core's word wrap
// (core::WrapLines): at spaces where it can, inside a word only when the
// word alone is wider than a line; line breaks in the text are kept.  An
// empty text is no lines.
std::vector<std::wstring> WrapText(std::wstring_view text, int width);

}  // namespace terminal

#endif  // TERMINAL_TEXT_CELLS_H

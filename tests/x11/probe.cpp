// probe.cpp - a test aid: what the X11 window system shows, written to a file.
#include "probe.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>

namespace x11 {
namespace {

// Doubling the backslash keeps the escaping reversible: a backslash followed by the letter n
// becomes two backslashes and n, which a reader can tell from an escaped newline. Other bytes pass
// unchanged; UTF-8 multibyte sequences contain no ASCII bytes, so none is split.
std::string Escaped(const std::string& text) {
    std::string out;
    for (char c : text) {
        switch (c) {
            case '\\':
                out += "\\\\";
                break;
            case '\t':
                out += "\\t";
                break;
            case '\n':
                out += "\\n";
                break;
            default:
                out += c;
        }
    }
    return out;
}

std::string Rect(const PixelRect& r) {
    return std::to_string(r.x) + ' ' + std::to_string(r.y) + ' ' + std::to_string(r.w) + ' ' +
           std::to_string(r.h);
}

void FormatDialog(const ProbeDialog& d, std::string& out) {
    out += "dialog " + std::to_string(d.xid) + ' ' + Rect(d.frame) + ' ' + (d.viewable ? "1" : "0") + '\n';
    out += "title\t" + Escaped(d.title) + '\n';
    out += "base " + std::to_string(d.base.x) + ' ' + std::to_string(d.base.y) + '\n';
    out += "focus " + std::to_string(d.focus) + '\n';
    out += "status " + Rect(d.statusBar) + '\t' + Escaped(d.status) + '\n';
    // The kind goes out unescaped, so it must hold no space, tab or newline, or the fields after
    // it would shift.
    for (const ProbeControl& c : d.controls) {
        out += "control " + std::to_string(c.index) + ' ' + std::to_string(c.id) + ' ' + c.kind + ' ' +
               Rect(c.rect) + '\t' + Escaped(c.text) + '\n';
        // Each item repeats its control's index, which ties it to that control; an empty list adds
        // no lines.
        for (std::size_t n = 0; n < c.items.size(); ++n) {
            out += "item " + std::to_string(c.index) + ' ' + std::to_string(n) + '\t' + Escaped(c.items[n]) +
                   '\n';
        }
    }
}

void FormatMessageBox(const ProbeMessageBox& m, std::string& out) {
    out +=
        "messagebox " + std::to_string(m.xid) + ' ' + Rect(m.frame) + ' ' + (m.viewable ? "1" : "0") + '\n';
    out += "caption\t" + Escaped(m.caption) + '\n';
    out += "text\t" + Escaped(m.text) + '\n';
    for (std::size_t n = 0; n < m.buttons.size(); ++n) {
        out += "button " + std::to_string(n) + ' ' + Rect(m.buttons[n].rect) + '\t' +
               Escaped(m.buttons[n].text) + '\n';
    }
}

}  // namespace

std::string FormatProbe(const ProbeState& state) {
    std::string out;
    if (state.dialog) FormatDialog(*state.dialog, out);
    if (state.messageBox) FormatMessageBox(*state.messageBox, out);
    if (state.endCode) out += "ended " + std::to_string(*state.endCode) + '\n';
    // Written unconditionally, so even a state with no window gives a non-empty text.
    out += "dropped " + std::to_string(state.droppedKeys) + '\n';
    return out;
}

std::optional<Probe> Probe::FromEnvironment() {
    const char* path = std::getenv("ORVANE_X11_PROBE");
    // A variable that is set but empty counts as unset.
    if (!path || !*path) return std::nullopt;
    return Probe(path);
}

std::optional<std::string> Probe::Publish(const ProbeState& state) {
    std::string text = FormatProbe(state);
    // Comparing the formatted text catches a change in any written field, such as a dropped count
    // going from 0 to 1.
    if (any_ && text == written_) return std::nullopt;
    // The same directory keeps both names on one filesystem, which rename needs.
    const std::string temporary = path_ + ".new";
    {
        std::ofstream file(temporary, std::ios::binary | std::ios::trunc);
        file << text;
        // Flushing here brings out a write error, such as a full disk, while the stream can still
        // be tested; the destructor would report nothing.
        file.flush();
        if (!file) return "cannot write " + temporary;
    }
    if (std::rename(temporary.c_str(), path_.c_str()) != 0) {
        return "cannot rename " + temporary + ": " + std::strerror(errno);
    }
    // Remembered only after the rename succeeds, so a failed state is tried again on the next
    // call.
    written_ = std::move(text);
    any_ = true;
    return std::nullopt;
}

}  // namespace x11

// process_info.cpp - reading a process's state and name from /proc.
//
// /proc/PID/stat: "812 (mbpoll) S 1 812 812 34816 ...".  The command name
// in the second field may hold blanks and parentheses, so the fields are
// counted from its last ')'.
//
// /proc/PID/comm is whatever the process set (prctl PR_SET_NAME takes any
// 15 bytes): escape sequences, bytes that are not UTF-8.  The name goes
// into reasons, the trace, stderr and a terminal's status line, so only
// printable text is kept: printable ASCII, and whole UTF-8 sequences of
// printable characters; every other byte becomes '?'.  Replacing byte for
// byte keeps the name within the kernel's 15 bytes.
#include <fcntl.h>
#include <sys/sysmacros.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "process_info.h"

#include "small_file.h"

namespace tolv {
namespace {

// The length of the UTF-8 sequence that starts `text` (of `length` bytes)
// when it is whole, valid and a printable character; 0 otherwise.
std::size_t PrintableSequence(const unsigned char* text, std::size_t length) {
    const unsigned char lead = text[0];
    if (lead >= 0x20 && lead < 0x7F) return 1;
    std::size_t size = 0;
    std::uint32_t code = 0;
    if (lead >= 0xC2 && lead <= 0xDF) {
        size = 2;
        code = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        size = 3;
        code = lead & 0x0F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        size = 4;
        code = lead & 0x07;
    } else {
        return 0;
    }
    if (size > length) return 0;
    for (std::size_t i = 1; i < size; ++i) {
        if ((text[i] & 0xC0) != 0x80) return 0;
        code = (code << 6) | (text[i] & 0x3F);
    }
    const std::uint32_t shortest[] = {0, 0, 0x80, 0x800, 0x10000};
    if (code < shortest[size] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return 0;
    // C1 controls, line and paragraph separators, and the marks that
    // reorder text on a terminal (bidirectional embeddings, overrides,
    // isolates).
    if (code <= 0x9F || code == 0x2028 || code == 0x2029 || (code >= 0x202A && code <= 0x202E) ||
        (code >= 0x2066 && code <= 0x2069) || code == 0x200E || code == 0x200F || code == 0x061C)
        return 0;
    return size;
}

}  // namespace

bool ReadProcessStat(int proc, const char* path, ProcessStat* out) {
    char text[512];
    if (ReadSmallFileAt(proc, path, text, sizeof text) <= 0) return false;
    const char* after = std::strrchr(text, ')');
    if (after == nullptr) return false;
    ProcessStat stat;
    if (std::sscanf(after + 1, " %c %*d %*d %*d %lu %*d %lu", &stat.state, &stat.ttyNr, &stat.flags) != 3)
        return false;
    *out = stat;
    return true;
}

// Minor in bits 0-7 and 20-31, major in bits 8-19.
dev_t TerminalOf(unsigned long ttyNr) {
    unsigned majorNumber = (ttyNr >> 8) & 0xfff;
    unsigned minorNumber = (ttyNr & 0xff) | ((ttyNr >> 12) & 0xfff00);
    return makedev(majorNumber, minorNumber);
}

void PrintableCommandName(const char* raw, std::size_t length, char* name) {
    if (length > kCommandNameLength) length = kCommandNameLength;
    const auto* text = reinterpret_cast<const unsigned char*>(raw);
    std::size_t in = 0, out = 0;
    while (in < length) {
        std::size_t size = PrintableSequence(text + in, length - in);
        if (size == 0) {
            name[out++] = '?';
            ++in;
            continue;
        }
        std::memcpy(name + out, text + in, size);
        in += size;
        out += size;
    }
    name[out] = '\0';
}

void CommandNameOf(pid_t pid, char* name) {
    char path[32];
    std::snprintf(path, sizeof path, "/proc/%d/comm", static_cast<int>(pid));
    char raw[kCommandNameLength + 2];
    ssize_t got = ReadSmallFileAt(AT_FDCWD, path, raw, sizeof raw);
    if (got > 0 && raw[got - 1] == '\n') --got;
    PrintableCommandName(raw, got > 0 ? static_cast<std::size_t>(got) : 0, name);
}

}  // namespace tolv

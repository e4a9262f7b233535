// ports_file.cpp - a ports file: the COM names it maps to lines.
//
//   # the device servers of hall 3
//   COM3: socket://ds-hall3:4001
//   COM4: rfc2217://[2001:db8::40]:2217   # the spare line
//   COM5: /dev/serial/by-id/usb-FTDI_FT232R-if00-port0
//
// One mapping a line: a COM name, blanks, a target (an absolute device path
// or a URL, connection.cpp) and nothing else; '#' starts a comment that
// runs to the end of the line; blank lines are ignored.  A malformed line
// refuses the whole file, as does a COM name mapped twice: a file that
// says something unclear is not half used.
//
// Who may have written the file is checked as ssh checks its
// configuration: the file and every directory above it (symbolic links
// resolved) belong to this user or to root, and neither the file nor a
// directory is writable by group or others - a directory that is, and has
// the sticky bit (/tmp), lets nobody else replace what is ours in it.  The
// file is opened without blocking (a FIFO never hangs the open) and read up
// to a bound, so that reading it stays within a call's time.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <string>
#include <utility>
#include <string_view>
#include <vector>

#include "ports_file.h"

#include "connection.h"
#include "line_target.h"
#include "reasons.h"
#include "small_file.h"

namespace tolv {
namespace {

// Far more than any plant's map; a file this large is no ports file.
constexpr std::size_t kMaxFileSize = 64 * 1024;
// A quoted line is cut to this, so that a binary file makes a short reason.
constexpr std::size_t kMaxQuoted = 60;

class Descriptor {
public:
    explicit Descriptor(int fd) : fd_(fd) {}
    ~Descriptor() {
        if (fd_ >= 0) close(fd_);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int get() const { return fd_; }

private:
    int fd_;
};

Status Refuse(Reason reason, const std::string& origin, const std::string& text, PortsFault* fault) {
    fault->origin = origin;
    fault->text = text;
    return Status::Fail(reason);
}

// The file could not be read; the errno says why.
Status Unreadable(int error, const std::string& path, PortsFault* fault) {
    Refuse(Reason::PortsFileUnreadable, path, path, fault);
    return Status::FromErrno(Reason::PortsFileUnreadable, error);
}

// Owned by this user or root, writable by nobody else (a sticky directory
// excepted).
Status CheckOwnerAndMode(const struct stat& info, const std::string& path, const std::string& file,
                         PortsFault* fault) {
    if (info.st_uid != 0 && info.st_uid != geteuid())
        return Refuse(Reason::PortsFileOwner, file, path, fault);
    const bool stickyDirectory = S_ISDIR(info.st_mode) && (info.st_mode & S_ISVTX) != 0;
    if ((info.st_mode & (S_IWGRP | S_IWOTH)) != 0 && !stickyDirectory)
        return Refuse(Reason::PortsFileWritable, file, path, fault);
    return Status::Ok();
}

Status CheckDirectoriesAbove(const std::string& real, const std::string& file, PortsFault* fault) {
    std::string directory = real;
    while (directory.size() > 1) {
        directory.resize(directory.rfind('/'));
        if (directory.empty()) directory = "/";
        struct stat info {};
        if (stat(directory.c_str(), &info) != 0) return Unreadable(errno, file, fault);
        Status checked = CheckOwnerAndMode(info, directory, file, fault);
        if (!checked.ok()) return checked;
    }
    return Status::Ok();
}

std::string Quoted(std::string_view text) {
    std::string quoted;
    for (char c : text.substr(0, kMaxQuoted)) {
        const unsigned char byte = static_cast<unsigned char>(c);
        quoted += byte < 0x20 || byte >= 0x7f ? '?' : c;
    }
    if (text.size() > kMaxQuoted) quoted += "...";
    return quoted;
}

bool IsBlank(char c) {
    return c == ' ' || c == '\t' || c == '\r';
}

// The line's words, its comment taken off.
std::vector<std::string_view> Words(std::string_view line) {
    line = line.substr(0, line.find('#'));
    std::vector<std::string_view> words;
    std::size_t at = 0;
    while (at < line.size()) {
        while (at < line.size() && IsBlank(line[at])) ++at;
        std::size_t end = at;
        while (end < line.size() && !IsBlank(line[end])) ++end;
        if (end > at) words.push_back(line.substr(at, end - at));
        at = end;
    }
    return words;
}

Status ParseLines(std::string_view text, const std::string& path, std::vector<PortMapping>* mappings,
                  PortsFault* fault) {
    int lineNumber = 0;
    for (std::size_t at = 0; at < text.size();) {
        std::size_t end = text.find('\n', at);
        if (end == std::string_view::npos) end = text.size();
        const std::string_view line = text.substr(at, end - at);
        at = end + 1;
        ++lineNumber;
        const std::string origin = path + ":" + std::to_string(lineNumber);
        const std::vector<std::string_view> words = Words(line);
        if (words.empty()) continue;
        PortMapping mapping;
        if (words.size() != 2 || !IsComName(words[0], &mapping.number))
            return Refuse(Reason::BadPortsLine, origin, Quoted(line), fault);
        for (const PortMapping& earlier : *mappings)
            if (earlier.number == mapping.number)
                return Refuse(Reason::PortMappedTwice, origin, std::string(words[0]), fault);
        mapping.line = std::string(words[1]);
        mapping.target.origin = origin;
        Status parsed = ParseMappedLine(mapping.line, &mapping.target);
        if (!parsed.ok()) return Refuse(parsed.reason, origin, Quoted(mapping.line), fault);
        mappings->push_back(std::move(mapping));
    }
    return Status::Ok();
}

// Room for one byte more than the largest file taken tells a larger one.
Status ReadBounded(int fd, const std::string& path, std::string* text, PortsFault* fault) {
    std::string room(kMaxFileSize + 2, '\0');
    ssize_t got = ReadSmallFileFrom(fd, room.data(), room.size());
    if (got < 0) return Unreadable(errno, path, fault);
    if (static_cast<std::size_t>(got) > kMaxFileSize) return Unreadable(EFBIG, path, fault);
    room.resize(static_cast<std::size_t>(got));
    *text = std::move(room);
    return Status::Ok();
}

}  // namespace

Status ReadPortsFile(const std::string& path, std::vector<PortMapping>* mappings, PortsFault* fault) {
    mappings->clear();
    char resolved[PATH_MAX];
    if (realpath(path.c_str(), resolved) == nullptr) {
        if (errno == ENOENT || errno == ENOTDIR) return Status::Ok();
        return Unreadable(errno, path, fault);
    }
    const std::string real = resolved;
    Descriptor file(open(real.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
    if (file.get() < 0) {
        if (errno == ENOENT) return Status::Ok();
        return Unreadable(errno, path, fault);
    }
    struct stat info {};
    if (fstat(file.get(), &info) != 0 || !S_ISREG(info.st_mode))
        return Refuse(Reason::PortsFileNotRegular, path, path, fault);
    Status safe = CheckOwnerAndMode(info, path, path, fault);
    if (safe.ok()) safe = CheckDirectoriesAbove(real, path, fault);
    if (!safe.ok()) return safe;

    std::string text;
    Status read = ReadBounded(file.get(), path, &text, fault);
    if (!read.ok()) return read;
    std::vector<PortMapping> parsed;
    Status lines = ParseLines(text, path, &parsed, fault);
    if (!lines.ok()) return lines;
    *mappings = std::move(parsed);
    return Status::Ok();
}

}  // namespace tolv

// fixtures.cpp - the shared test helpers.
#include "fixtures.h"

#include <dirent.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <sstream>

#include <tolvsdk/hex_bytes.h>
#include <tolvsdk/rtu_crc.h>

namespace tolvtest {

std::string ConnectionTo(const std::string& devicePath, int baud) {
    // The 5 is the length of "/dev/". A path that doesn't start with it is kept whole.
    std::string name = devicePath.rfind("/dev/", 0) == 0 ? devicePath.substr(5) : devicePath;
    return name + "," + std::to_string(baud);
}

// Returns "" as well when the pipe or the fork fails: with no child, the first read finds the pipe
// already at its end.
std::string TextFromAChild(const std::function<std::string()>& body) {
    int result[2];
    if (pipe(result) != 0) return {};
    pid_t child = fork();
    if (child == 0) {
        close(result[0]);
        const std::string text = body();
        (void)!write(result[1], text.data(), text.size());
        // Ends without running exit handlers or flushing stdio buffers, which are copies of the
        // test process's own.
        _exit(0);
    }
    // The parent's write end must be closed first, or the read loop would never see the end of the
    // pipe.
    close(result[1]);
    std::string text;
    char chunk[512];
    ssize_t got;
    while ((got = read(result[0], chunk, sizeof chunk)) > 0)
        text.append(chunk, static_cast<std::size_t>(got));
    close(result[0]);
    // Reaped only after the pipe is drained: a child with more text than the pipe holds would
    // block in write and never exit.
    if (child > 0) waitpid(child, nullptr, 0);
    return text;
}

std::string Hex(std::uint32_t value) {
    return tolv::Hex32(value);
}

// The variable is process-wide, so of two objects alive at once the later one gets the trace, and
// destroying either unsets it.
TraceFile::TraceFile() {
    char name[] = "/tmp/tolv-trace-XXXXXX";
    int fd = mkstemp(name);
    if (fd >= 0) close(fd);
    path_ = name;
    setenv("TOLV_TRACE", path_.c_str(), 1);
}

TraceFile::~TraceFile() {
    unsetenv("TOLV_TRACE");
    unlink(path_.c_str());
}

// Reads the file afresh on each call, so it shows what has been written up to now.
std::string TraceFile::Text() const {
    std::ifstream file(path_);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

std::vector<std::string> TraceFile::Lines() const {
    std::istringstream text(Text());
    std::vector<std::string> lines;
    std::string line;
    while (std::getline(text, line)) lines.push_back(line);
    return lines;
}

// Counts lines, not occurrences: a line that holds the text twice adds one.
int TraceFile::Count(const std::string& text) const {
    int count = 0;
    for (const std::string& line : Lines())
        if (line.find(text) != std::string::npos) ++count;
    return count;
}

// Both fields go high byte first, as Modbus wants: 0x0102 becomes 0x01, 0x02. The CRC covers the
// first 6 bytes and fills the last two.
std::vector<std::uint8_t> Request(int unit, std::uint8_t function, std::uint16_t first,
                                  std::uint16_t second) {
    std::vector<std::uint8_t> frame{static_cast<std::uint8_t>(unit),
                                    function,
                                    static_cast<std::uint8_t>(first >> 8),
                                    static_cast<std::uint8_t>(first),
                                    static_cast<std::uint8_t>(second >> 8),
                                    static_cast<std::uint8_t>(second),
                                    0,
                                    0};
    tolv::rtu::AppendCrc(frame.data(), 6);
    return frame;
}

std::vector<std::uint8_t> Reply(int unit, std::vector<std::uint8_t> pdu) {
    // The three extra bytes are the unit and the CRC: a 4-byte PDU gives a 7-byte frame with its
    // CRC over the first 5.
    std::vector<std::uint8_t> frame(pdu.size() + 3);
    frame[0] = static_cast<std::uint8_t>(unit);
    std::copy(pdu.begin(), pdu.end(), frame.begin() + 1);
    tolv::rtu::AppendCrc(frame.data(), pdu.size() + 1);
    return frame;
}

namespace {

// The entries of a directory, "." and ".." not counted; -1 when it cannot
// be read.
int EntriesOf(const char* path) {
    int count = 0;
    DIR* dir = opendir(path);
    if (dir == nullptr) return -1;
    while (dirent* entry = readdir(dir))
        if (entry->d_name[0] != '.') ++count;
    closedir(dir);
    return count;
}

}  // namespace

int OpenDescriptors() {
    int count = EntriesOf("/proc/self/fd");
    // The count is taken while the directory is open, so three open descriptors list as four
    // entries. A failed read stays -1.
    return count < 0 ? -1 : count - 1;  // the directory's own descriptor
}

int Threads() {
    return EntriesOf("/proc/self/task");
}

std::string LockText(pid_t pid) {
    char text[16];
    std::snprintf(text, sizeof text, "%10d\n", static_cast<int>(pid));
    return text;
}

std::string FileText(const std::string& path) {
    std::ifstream file(path);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

pid_t DeadPid() {
    pid_t child = fork();
    if (child == 0) _exit(0);
    waitpid(child, nullptr, 0);
    return child;
}

// On failure the path stays empty and the variable is not set; Made tells the test.
LockDirectory::LockDirectory(bool shared) {
    char name[] = "/tmp/tolv-locks-XXXXXX";
    if (mkdtemp(name) == nullptr) return;
    path_ = name;
    // mkdtemp makes the directory for its owner alone, and chmod, unlike a creation mode, is not
    // cut by the umask.
    if (shared) chmod(name, 01777);
    setenv("TOLV_LOCK_DIR", path_.c_str(), 1);
}

LockDirectory::~LockDirectory() {
    unsetenv("TOLV_LOCK_DIR");
    if (path_.empty()) return;
    // Recursive, because lock files may still be in the directory.
    std::string command = "rm -rf '" + path_ + "'";
    (void)!std::system(command.c_str());
}

std::string LockDirectory::FileFor(const std::string& device) const {
    // The device must start with "/dev/"; unlike ConnectionTo, this cuts five characters without
    // looking.
    std::string name = device.substr(5);
    for (char& c : name)
        if (c == '/') c = '_';
    return path_ + "/LCK.." + name;
}

}  // namespace tolvtest

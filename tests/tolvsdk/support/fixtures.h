// fixtures.h - small helpers the library's tests share: the connection
// string for a device, hex text, the trace file and frames.
#ifndef TOLVSDK_TEST_FIXTURES_H
#define TOLVSDK_TEST_FIXTURES_H

#include <windows.h>
#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include <TolvSdk.h>
#include <tolvsdk/module_fixture.h>

namespace tolvtest {

// "pts/3,9600" for /dev/pts/3: the name under /dev, as the port-name rules
// take it.
std::string ConnectionTo(const std::string& devicePath, int baud = tolv::fixture::kBaud);
// "0x0000a5c3"
std::string Hex(std::uint32_t value);
// The reason tolv_GetLastReason gives this thread now.
inline std::string LastReason() {
    char text[512];
    tolv_GetLastReason(text, sizeof text);
    return text;
}
// The selector a read takes for a module address.
inline int Selector(int address) {
    return address | REMOTE_MODULE_BIT;
}

// Runs `body` in a forked child (for what must not touch this process:
// a new session, another user) and gives back the text it returned; "" when
// the child gave none.
std::string TextFromAChild(const std::function<std::string()>& body);

// A value word no read can produce for fewer than 32 channels, to show
// that a failed read left it alone.
inline constexpr DWORD kUntouched = 0xDEADBEEF;

// Points TOLV_TRACE at a fresh file for the life of the object.
class TraceFile {
public:
    TraceFile();
    ~TraceFile();
    TraceFile(const TraceFile&) = delete;
    TraceFile& operator=(const TraceFile&) = delete;

    const std::string& Path() const { return path_; }
    std::vector<std::string> Lines() const;
    // How many lines contain `text`.
    int Count(const std::string& text) const;
    std::string Text() const;

private:
    std::string path_;
};

// A request frame with its CRC: unit, function, two 16-bit fields.
std::vector<std::uint8_t> Request(int unit, std::uint8_t function, std::uint16_t first, std::uint16_t second);
// A reply frame with its CRC from unit and PDU bytes.
std::vector<std::uint8_t> Reply(int unit, std::vector<std::uint8_t> pdu);

// The number of descriptors this process has open.
int OpenDescriptors();
// The number of threads this process has (/proc/self/task).
int Threads();

// A lock directory of the test's own (TOLV_LOCK_DIR) for the life of the
// object, so that no lock file of the system's is touched: private, or
// shared (mode 1777, as /var/lock is) for a test that runs the library as
// another user.
// A lock file's text for `pid` as HDB programs write it: ten digits and a
// newline.
std::string LockText(pid_t pid);
// The whole text of a file; "" when it cannot be read.
std::string FileText(const std::string& path);
// The pid of a process that has ended (a child, reaped).
pid_t DeadPid();

class LockDirectory {
public:
    explicit LockDirectory(bool shared = false);
    ~LockDirectory();
    LockDirectory(const LockDirectory&) = delete;
    LockDirectory& operator=(const LockDirectory&) = delete;

    bool Made() const { return !path_.empty(); }
    // LCK..pts_5 for /dev/pts/5
    std::string FileFor(const std::string& device) const;

private:
    std::string path_;
};

}  // namespace tolvtest

#endif  // TOLVSDK_TEST_FIXTURES_H

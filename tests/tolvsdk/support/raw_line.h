// raw_line.h - a pseudo-terminal the test holds both ends of: the library
// opens its slave, the test watches the master and sees every byte the
// library sends (or that it sends none).
#ifndef TOLVSDK_TEST_RAW_LINE_H
#define TOLVSDK_TEST_RAW_LINE_H

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace tolvtest {

class RawLine {
public:
    RawLine();
    ~RawLine();
    RawLine(const RawLine&) = delete;
    RawLine& operator=(const RawLine&) = delete;

    bool Opened() const { return master_ >= 0; }
    const std::string& SlavePath() const { return slavePath_; }
    // A descriptor of the slave the test keeps, opened before the library's.
    int SlaveFd() const { return slave_; }

    // The bytes the master has received so far (does not wait).
    std::vector<std::uint8_t> Received();
    // Writes bytes as a module would answer.
    bool Send(const std::vector<std::uint8_t>& bytes);
    // Waits up to `timeoutMs` for `count` bytes.
    std::vector<std::uint8_t> Receive(std::size_t count, int timeoutMs);
    // The master side, for a ScriptedModule.
    int MasterFd() const { return master_; }

private:
    int master_ = -1;
    int slave_ = -1;
    std::string slavePath_;
};

// A module the test scripts byte for byte on a RawLine's master side: a
// thread frames the library's requests (8 bytes each, as all of its
// requests are) and, for each, makes the writes that `answer` gives, each
// `after` the request came.  Writes go out in order: one held back holds
// back those after it, as on a real line.  The thread blocks SIGALRM, so
// that a test's periodic signal lands in the library's thread.
class ScriptedModule {
public:
    struct Write {
        std::chrono::microseconds after;
        std::vector<std::uint8_t> bytes;
    };
    // The request and its number (0 for the first).
    using Answer = std::function<std::vector<Write>(const std::vector<std::uint8_t>& request, int index)>;

    ScriptedModule(RawLine& line, Answer answer);
    ~ScriptedModule();
    ScriptedModule(const ScriptedModule&) = delete;
    ScriptedModule& operator=(const ScriptedModule&) = delete;

    // The requests received so far.
    std::vector<std::vector<std::uint8_t>> Requests();

private:
    void Serve();

    RawLine& line_;
    Answer answer_;
    std::mutex mutex_;
    std::vector<std::vector<std::uint8_t>> requests_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

}  // namespace tolvtest

#endif  // TOLVSDK_TEST_RAW_LINE_H

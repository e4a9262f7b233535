// raw_line.h - a pseudo-terminal the test holds both ends of: the library
// opens its slave, the test watches the master and sees every byte the
// library sends (or that it sends none).
#ifndef TOLVSDK_TEST_RAW_LINE_H
#define TOLVSDK_TEST_RAW_LINE_H

#include <cstdint>
#include <string>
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

private:
    int master_ = -1;
    int slave_ = -1;
    std::string slavePath_;
};

}  // namespace tolvtest

#endif  // TOLVSDK_TEST_RAW_LINE_H

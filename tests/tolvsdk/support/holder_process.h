// holder_process.h - another process that holds a line, as a second
// master, a gateway service or a container would: a child of the test
// that keeps none of the test's descriptors but the ones it is given, sets
// itself up and waits to be stopped.
#ifndef TOLVSDK_TEST_HOLDER_PROCESS_H
#define TOLVSDK_TEST_HOLDER_PROCESS_H

#include <sys/types.h>

#include <functional>
#include <string>
#include <vector>

namespace tolvtest {

class HolderProcess {
public:
    // `setUp` runs in the child, with the descriptors of `keep` at 4, 5 ...
    // in that order, and nothing else of the test's open but 0-2.  It
    // returns a text for the test ("" when it failed): a path it opened,
    // or anything that says it is ready.
    HolderProcess(const std::function<std::string()>& setUp, const std::vector<int>& keep = {});
    ~HolderProcess();  // stops the child by its pid
    HolderProcess(const HolderProcess&) = delete;
    HolderProcess& operator=(const HolderProcess&) = delete;

    // Kills the child with SIGKILL, as a crash would end it, and reaps it:
    // it leaves whatever it held as it was.  Pid() stays its pid.
    void Kill();

    bool Ready() const { return !text_.empty(); }
    const std::string& Text() const { return text_; }
    pid_t Pid() const { return pid_; }

private:
    pid_t pid_ = -1;
    bool running_ = false;
    std::string text_;
};

// The first kept descriptor's number in the child.
inline constexpr int kFirstKeptFd = 4;

// How a holder holds the path it opens (O_RDWR | O_NOCTTY | O_NONBLOCK).
enum class Hold { Open, Exclusive, Flock, RecordLock };
// Opens `path` and applies `how`; the descriptor stays open.  False when
// any step failed.
bool OpenAndHold(const std::string& path, Hold how);

// "port busy (held by pid 812, mbpoll)" for a live process.
std::string HeldBy(pid_t pid);

}  // namespace tolvtest

#endif  // TOLVSDK_TEST_HOLDER_PROCESS_H

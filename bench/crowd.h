// crowd.h - more processes on the machine, each holding a few descriptors,
// so that the cost of looking through /proc shows as it grows.
//
// Principles of operation
//   A Crowd forks `count` children of this process.  Each child closes
//   every descriptor it inherited but its two pipes, opens /dev/null,
//   /dev/zero and a pipe of its own (so that it holds five descriptors),
//   says it is ready with one byte on the ready pipe and blocks reading the
//   release pipe.  The child makes raw system calls only, as a child forked
//   from a process with threads must, and none of the bench's interposed
//   calls.  The Crowd is ready when every child has said so.
//   It ends when the release pipe's write end closes: at the destructor,
//   which then reaps every child, and also when this process dies in any
//   way (the kernel closes the pipe; the children, orphaned, are reaped by
//   init).  Each child also ends itself after kMostSeconds, so none
//   outlives a hung bench for long.  The write end is close-on-exec, so no
//   program the bench starts keeps the children up.
//
// Interface summary
//   Crowd crowd(1000);   // returns once they are all up, or fork failed
//   crowd.Size()         // how many are up
//   crowd.Error()        // "" or why fewer than asked are up
#ifndef BENCH_CROWD_H
#define BENCH_CROWD_H

#include <sys/types.h>

#include <string>
#include <vector>

namespace bench {

class Crowd {
public:
    // The most children, and the longest a child waits to be released.
    static constexpr int kMostProcesses = 5000;
    static constexpr unsigned kMostSeconds = 900;

    explicit Crowd(int count);
    ~Crowd();
    Crowd(const Crowd&) = delete;
    Crowd& operator=(const Crowd&) = delete;

    int Size() const { return ready_; }
    const std::string& Error() const { return error_; }

private:
    std::vector<pid_t> children_;
    int release_ = -1;  // the write end of the release pipe
    int ready_ = 0;
    std::string error_;
};

}  // namespace bench

#endif  // BENCH_CROWD_H

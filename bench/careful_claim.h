// careful_claim.h - the checks a careful serial program makes itself
// before it uses a line, for the careful reference master
// (reference_master.h): what the I/O library's open decides, done the
// plain way a terminal program does it, so that the library's claim is
// set against the same work done straightforwardly.
//
// Principles of operation
//   Before the device is opened: the UUCP lock file LCK..NAME in the lock
//   directory (TOLV_LOCK_DIR, else /var/lock; NAME the path under /dev
//   with '/' as '_', the name the library and minicom use), created with
//   O_EXCL and the pid written as ten digits and a newline in one write.
//   A file that is already there is honoured when its pid is alive; one
//   whose pid is gone, or that is empty or unreadable and older than a few
//   seconds, is stale and taken over.  A missing or read-only directory
//   means no lock file, as those programs do.
//   With the device open: flock (exclusive, not waiting), TIOCGEXCL (a
//   line another program made exclusive is refused) then TIOCEXCL, and one
//   single-threaded walk of /proc/*/fd: each descriptor's magic link is
//   stat'ed and compared with the line's node, its file system (st_dev,
//   the devpts instance of a pseudo-terminal) and its device number
//   (st_rdev).  A process that also holds a pseudo-terminal master whose
//   fdinfo names the line's number is its far end (the simulator, socat),
//   not a holder.  The first other holder refuses the line.
//   Before the close the exclusive mode is given back (TIOCNXCL): a line
//   whose far end keeps it open outlives our close with the flag set, and
//   would refuse the next program; the close drops the flock.  After the
//   close, Release removes the lock file.
//
// Interface summary
//   CarefulClaim claim;
//   claim.TakeLockFile(device, &why)   before the open; false: refused
//   claim.TakeDevice(fd, &why)         after it; false: refused
//   claim.GiveBackDevice()             before the close
//   claim.Release()                    after the close (also the destructor)
#ifndef BENCH_CAREFUL_CLAIM_H
#define BENCH_CAREFUL_CLAIM_H

#include <string>

namespace bench {

class CarefulClaim {
public:
    CarefulClaim() = default;
    ~CarefulClaim() { Release(); }
    CarefulClaim(const CarefulClaim&) = delete;
    CarefulClaim& operator=(const CarefulClaim&) = delete;

    // Our lock file for `device`; false, with the reason in `why`, when a
    // live one names it or ours cannot be created.
    bool TakeLockFile(const std::string& device, std::string* why);

    // flock, exclusive mode and no other holder of the open line `fd`.
    bool TakeDevice(int fd, std::string* why);

    // Clears the exclusive mode we set, if we did.
    void GiveBackDevice();

    // Removes our lock file, if we made one.
    void Release();

private:
    std::string lockFile_;  // empty when we hold none
    int exclusiveFd_ = -1;  // the line we made exclusive
};

// The number of processes under /proc now.
int ProcessCount();

}  // namespace bench

#endif  // BENCH_CAREFUL_CLAIM_H

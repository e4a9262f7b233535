// small_file.h - reading the small files of /proc, /sys and the lock
// directory: whole, in the calling thread, without blocking.
#ifndef TOLVSDK_SMALL_FILE_H
#define TOLVSDK_SMALL_FILE_H

#include <sys/types.h>

#include <cstddef>
#include <sstream>
#include <string>

namespace tolv {

// Reads at most `capacity - 1` bytes of `path` (relative to the directory
// `dir`, or AT_FDCWD) into `text` and ends them with a NUL; the length
// read, or -1 when the file cannot be opened or read.  The file is opened
// without following a link in its last component, without becoming a
// controlling terminal and without blocking.  Allocates nothing, so the
// walk over /proc can read a file per process.
ssize_t ReadSmallFileAt(int dir, const char* path, char* text, std::size_t capacity);
// The same for a file already open (and checked) as `fd`, read from where
// it stands.
ssize_t ReadSmallFileFrom(int fd, char* text, std::size_t capacity);
// The whole of `path`, up to `limit` bytes; "" when it cannot be read.
std::string ReadSmallFile(const char* path, std::size_t limit = 4096);

// A stream for parsing `text`.  A stream takes an exception inside it
// (std::bad_alloc) for a failed read, so the text would seem to end there;
// this one lets it through, so that memory that runs out fails the call as
// that, not as a wrong verdict on a short table.
std::istringstream ParseStream(std::string text);

}  // namespace tolv

#endif  // TOLVSDK_SMALL_FILE_H

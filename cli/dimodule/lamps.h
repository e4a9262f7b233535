// lamps.h - a module's channels as rows of lamps on a terminal, redrawn
// in place below the watch's lines.
#ifndef DIMODULE_LAMPS_H
#define DIMODULE_LAMPS_H

#include <cstdio>
#include <string>

#include "readings.h"

namespace dimodule {

// The block is four rows: the channel numbers, then one row of lamps each
// for the present inputs, the high latch and the low latch.  The cursor
// stays hidden at the end of the last row while the block is up; Erase
// takes the block away (before a line is written above it, and at the end)
// and shows the cursor again, and so does the destructor.
class Lamps {
public:
    Lamps(std::FILE* out, int channels);
    ~Lamps();
    Lamps(const Lamps&) = delete;
    Lamps& operator=(const Lamps&) = delete;

    void Draw(const Reading& reading);
    void Erase();

private:
    std::string Row(const char* label, DWORD bits) const;

    std::FILE* out_;
    int channels_;
    const char* on_;
    const char* off_;
    bool drawn_ = false;
};

}  // namespace dimodule

#endif  // DIMODULE_LAMPS_H

// progress.h - a search's progress bar with the time left, on a terminal.
#ifndef DIMODULE_PROGRESS_H
#define DIMODULE_PROGRESS_H

#include <cstdio>
#include <string>

namespace dimodule {

// One line on `out`, redrawn in place; Clear takes it away (before a line
// is written, and at the end), and so does the destructor.  A Progress made
// with `shown` false draws nothing.
class Progress {
public:
    Progress(std::FILE* out, bool shown) : out_(out), shown_(shown) {}
    ~Progress();
    Progress(const Progress&) = delete;
    Progress& operator=(const Progress&) = delete;

    // `done` of 0 to 1, `secondsLeft`, and where the search is.
    void Show(double done, double secondsLeft, const std::string& where);
    void Clear();

private:
    std::FILE* out_;
    bool shown_;
    bool drawn_ = false;
};

}  // namespace dimodule

#endif  // DIMODULE_PROGRESS_H

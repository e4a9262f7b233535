// line.h - one open port, closed by its owner's destructor.
#ifndef DIMODULE_LINE_H
#define DIMODULE_LINE_H

#include <string>

#include <TolvSdk.h>

namespace dimodule {

class Line {
public:
    // Opens "PORT,BAUD"; open() says whether it worked, and the library's
    // reason says why not.
    Line(const std::string& port, int baud);
    ~Line();
    Line(const Line&) = delete;
    Line& operator=(const Line&) = delete;

    bool open() const { return handle_ != INVALID_HANDLE_VALUE; }
    HANDLE handle() const { return handle_; }
    // Closes the port now (the destructor then does nothing).
    void Close();

private:
    HANDLE handle_;
};

// "COM1:,9600"
std::string ConnectionString(const std::string& port, int baud);

// The reason of the calling thread's first failed library call since its
// latest open (or since ForgetReason), in the library's words.
std::string LibraryReason();
// Lets the next failure's reason be kept.
void ForgetReason();

}  // namespace dimodule

#endif  // DIMODULE_LINE_H

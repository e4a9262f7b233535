// handles.h - the handle table: one call at a time per port.
#ifndef TOLVSDK_HANDLES_H
#define TOLVSDK_HANDLES_H

#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>

#include <TolvSdk.h>

#include "clock.h"
#include "connection.h"
#include "port.h"
#include "reasons.h"

namespace tolv {

// A turn that one caller at a time holds: free, or taken.  A mutex and a
// condition variable rather than a timed mutex, whose timed wait on the
// steady clock ThreadSanitizer does not follow.
class Turn {
public:
    // Waits until `deadline` for the turn; false when it did not come.
    bool TakeUntil(Clock::time_point deadline) {
        std::unique_lock<std::mutex> guard(lock_);
        if (!free_.wait_until(guard, deadline, [this] { return !taken_; })) return false;
        taken_ = true;
        return true;
    }
    void Give() {
        {
            std::lock_guard<std::mutex> guard(lock_);
            taken_ = false;
        }
        free_.notify_one();
    }

private:
    std::mutex lock_;
    std::condition_variable free_;
    bool taken_ = false;
};

struct PortSlot;

// One call's turn on an open port: while it is held, no other call runs on
// that port and the port stays open.
class PortTurn {
public:
    PortTurn() = default;
    ~PortTurn();
    PortTurn(const PortTurn&) = delete;
    PortTurn& operator=(const PortTurn&) = delete;

    Port& port() const;

private:
    friend Status TakeTurn(HANDLE handle, Clock::time_point deadline, PortTurn* turn);
    std::shared_ptr<PortSlot> slot_;
};

// Opens a port (OpenPort) and issues a fresh handle for it, never
// INVALID_HANDLE_VALUE, null or one issued before; *note is the open's
// remark for the trace, or "".  `deadline` is the open call's.
Status OpenHandle(const Connection& connection, Clock::time_point deadline, HANDLE* handle,
                  std::string* note);
// Waits until `deadline` for the port's turn: bad_handle for any value
// that is not an open handle, port_in_use when another call still has it.
Status TakeTurn(HANDLE handle, Clock::time_point deadline, PortTurn* turn);
// Takes the handle out of the table and closes its port once the call in
// progress on it (if any) is done; false when the handle is not open.
bool CloseHandle(HANDLE handle, Clock::time_point deadline);

}  // namespace tolv

#endif  // TOLVSDK_HANDLES_H

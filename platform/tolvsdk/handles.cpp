// handles.cpp - the table of open ports behind the opaque handles, and the
// turns that calls take on them.
//
// A handle is a number the library made up, never a pointer to its data:
// every value a caller passes back is looked up, so INVALID_HANDLE_VALUE,
// null, a value never issued and a handle already closed are all simply
// not found.  Numbers are never issued twice, so a stale handle cannot
// reach a port opened later.
//
// Calls may come from several threads.  The table has a lock of its own,
// held only to look a handle up, issue or retire one.  Each port sits in
// a slot with a turn: one call runs on a port at a time,
// the others wait for their turn until their own deadline and fail with
// "port in use" when it passes first.  A call keeps the slot alive while
// it runs, so a uart_Close from another thread takes the handle out of
// the table at once and closes the port when the call in progress is done
// (calls still waiting then find the port closed).  The turn is the one
// lock of a port; opens and closes of different ports run at once (two
// opens of one device are kept apart by its lock file and flock).
//
// A port still open when the process exits has its lock file removed by
// an exit handler; the kernel closes the rest.
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <memory>
#include <mutex>

#include "handles.h"

#include "clock.h"
#include "connection.h"
#include "port.h"
#include "reasons.h"

namespace tolv {

struct PortSlot {
    Turn turn;
    std::atomic<bool> closing{false};
    std::unique_ptr<Port> port;  // null once closed

    ~PortSlot();
};

namespace {

// Far from null and from all bits set; counts up from here.
constexpr std::uintptr_t kFirstHandle = 0x70D10000;

struct HandleTable {
    std::mutex lock;
    std::uintptr_t next = kFirstHandle;
    std::map<std::uintptr_t, std::shared_ptr<PortSlot>> open;
};

// Never destroyed: a port still open at exit is closed by the kernel, and
// no static destructor can run ahead of a late call.
HandleTable& Table() {
    static HandleTable* table = new HandleTable;
    return *table;
}

std::uintptr_t KeyOf(HANDLE handle) {
    return reinterpret_cast<std::uintptr_t>(handle);
}

std::shared_ptr<PortSlot> Find(HANDLE handle) {
    HandleTable& table = Table();
    std::lock_guard<std::mutex> guard(table.lock);
    auto found = table.open.find(KeyOf(handle));
    return found == table.open.end() ? nullptr : found->second;
}

// At exit, the lock files of the ports still in the table.  A thread that
// holds the table's lock at exit (or held it at a fork) keeps it: the
// files are then left, rather than wait.  ReleaseUucpLock removes only a
// file that holds this process's pid, so a forked child that exits leaves
// its parent's in place.
void RemoveLockFilesAtExit() {
    HandleTable& table = Table();
    std::unique_lock<std::mutex> guard(table.lock, std::try_to_lock);
    if (!guard.owns_lock()) return;
    for (auto& [key, slot] : table.open)
        if (slot->port != nullptr) slot->port->line->ReleaseAtExit();
}

}  // namespace

// The last one out closes the port (by destroying it): uart_Close itself,
// or the call that was still running when uart_Close gave up waiting.
PortSlot::~PortSlot() = default;

PortTurn::~PortTurn() {
    if (slot_ != nullptr) slot_->turn.Give();
}

Port& PortTurn::port() const {
    return *slot_->port;
}

Status OpenHandle(const Connection& connection, Clock::time_point deadline, HANDLE* handle,
                  std::string* note) {
    static std::once_flag registered;
    std::call_once(registered, [] { std::atexit(RemoveLockFilesAtExit); });
    std::unique_ptr<Port> port;
    Status status = OpenPort(connection, deadline, &port);
    if (!status.ok()) return status;
    port->portName = connection.port;
    *note = port->line->note;
    auto slot = std::make_shared<PortSlot>();
    slot->port = std::move(port);
    HandleTable& table = Table();
    std::lock_guard<std::mutex> guard(table.lock);
    std::uintptr_t key = table.next++;
    table.open.emplace(key, std::move(slot));
    *handle = reinterpret_cast<HANDLE>(key);
    return Status::Ok();
}

Status TakeTurn(HANDLE handle, Clock::time_point deadline, PortTurn* turn) {
    std::shared_ptr<PortSlot> slot = Find(handle);
    if (slot == nullptr) return Status::Fail(Reason::BadHandle);
    if (!slot->turn.TakeUntil(deadline)) return Status::Fail(Reason::PortInUse);
    if (slot->closing || slot->port == nullptr) {
        slot->turn.Give();
        return Status::Fail(Reason::BadHandle);
    }
    turn->slot_ = std::move(slot);
    return Status::Ok();
}

bool CloseHandle(HANDLE handle, Clock::time_point deadline) {
    std::shared_ptr<PortSlot> slot;
    {
        HandleTable& table = Table();
        std::lock_guard<std::mutex> guard(table.lock);
        auto found = table.open.find(KeyOf(handle));
        if (found == table.open.end()) return false;
        slot = std::move(found->second);
        table.open.erase(found);
    }
    slot->closing = true;
    if (slot->turn.TakeUntil(deadline)) {
        std::unique_ptr<Port> port = std::move(slot->port);
        slot->turn.Give();
        port.reset();
    }
    return true;
}

}  // namespace tolv

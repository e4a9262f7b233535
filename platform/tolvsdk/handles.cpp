// handles.cpp - the table of open ports behind the opaque handles.
//
// A handle is a number the library made up, never a pointer to its data:
// every value a caller passes back is looked up, so INVALID_HANDLE_VALUE,
// null, a value never issued and a handle already closed are all simply
// not found.  Numbers are never issued twice, so a stale handle cannot
// reach a port opened later.  All calls come from one thread (TolvSdk.h),
// so the table takes no lock.
#include <cstdint>
#include <map>
#include <memory>

#include "tolvsdk-private.h"

namespace tolv {
namespace {

// Far from null and from all bits set; counts up from here.
constexpr std::uintptr_t kFirstHandle = 0x70D10000;

struct HandleTable {
    std::uintptr_t next = kFirstHandle;
    std::map<std::uintptr_t, std::unique_ptr<Port>> open;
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

}  // namespace

HANDLE IssueHandle(std::unique_ptr<Port> port) {
    HandleTable& table = Table();
    std::uintptr_t key = table.next++;
    table.open.emplace(key, std::move(port));
    return reinterpret_cast<HANDLE>(key);
}

Port* FindPort(HANDLE handle) {
    HandleTable& table = Table();
    auto found = table.open.find(KeyOf(handle));
    return found == table.open.end() ? nullptr : found->second.get();
}

std::unique_ptr<Port> RetireHandle(HANDLE handle) {
    HandleTable& table = Table();
    auto found = table.open.find(KeyOf(handle));
    if (found == table.open.end()) return nullptr;
    std::unique_ptr<Port> port = std::move(found->second);
    table.open.erase(found);
    return port;
}

}  // namespace tolv

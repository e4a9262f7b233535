// tolvsdk.cpp - the five operations of TolvSdk.h.
//
// Each one checks its arguments first, in the order they are declared, and
// touches the line only when all of them are good.  A failure shows in the
// result alone (INVALID_HANDLE_VALUE, false); its reason goes to the trace.
#include <cstdint>
#include <memory>
#include <string>

#include "tolvsdk-private.h"

namespace {

using tolv::Reason;
using tolv::Status;

const char kOpen[] = "uart_Open";
const char kClose[] = "uart_Close";
const char kReadDI[] = "tolv_ReadDI";
const char kReadDILatch[] = "tolv_ReadDILatch";
const char kClearDILatch[] = "tolv_ClearDILatch";

Status CheckUnit(int address, int* unit) {
    if (address < tolv::map::kFirstUnit || address > tolv::map::kLastUnit)
        return Status::Fail(Reason::bad_unit);
    *unit = address;
    return Status::Ok();
}

// A read names its module by a selector: the address with
// REMOTE_MODULE_BIT set.  A plain address is refused, so that a caller
// mixing the two up is told so instead of reading some other module.
Status UnitFromSelector(int selector, int* unit) {
    if ((selector & REMOTE_MODULE_BIT) == 0) return Status::Fail(Reason::not_a_selector);
    return CheckUnit(selector & ~REMOTE_MODULE_BIT, unit);
}

Status CheckChannels(int channels) {
    if (channels < tolv::map::kMinChannels || channels > tolv::map::kMaxChannels)
        return Status::Fail(Reason::bad_channels);
    return Status::Ok();
}

Status LatchBlock(int kind, std::uint16_t* block) {
    if (kind == DI_LATCH_HIGH)
        *block = tolv::map::kHighLatch;
    else if (kind == DI_LATCH_LOW)
        *block = tolv::map::kLowLatch;
    else
        return Status::Fail(Reason::bad_kind);
    return Status::Ok();
}

tolv::Port* FindOpenPort(HANDLE handle, Status* status) {
    tolv::Port* port = tolv::FindPort(handle);
    *status = port != nullptr ? Status::Ok() : Status::Fail(Reason::bad_handle);
    return port;
}

std::string PortName(const tolv::Port* port) {
    return port != nullptr ? port->device : std::string();
}

bool Failed(const std::string& port, const char* operation, const Status& status) {
    tolv::TraceFailure(port, operation, status);
    return false;
}

// The one deadline of a call on the line, set as the call starts.
tolv::Clock::time_point CallDeadline() {
    return tolv::Clock::now() + tolv::timing::kSilentModuleBound;
}

// The two reads differ only in the block of discrete inputs they read.
bool ReadBlock(const char* operation, tolv::Port* port, int unit, int channels, std::uint16_t block,
               tolv::Clock::time_point deadline, DWORD* value) {
    std::uint32_t bits = 0;
    Status status = tolv::ReadInputBits(*port, unit, block, channels, deadline, &bits);
    if (!status.ok()) return Failed(port->device, operation, status);
    *value = bits;
    return true;
}

}  // namespace

extern "C" HANDLE uart_Open(const char* connection) {
    tolv::Connection link;
    std::unique_ptr<tolv::Port> port;
    Status status = tolv::ParseConnection(connection, &link);
    if (status.ok()) status = tolv::OpenPort(link, &port);
    if (!status.ok()) {
        std::string name = !link.device.empty() ? link.device : connection != nullptr ? connection : "";
        Failed(name, kOpen, status);
        return INVALID_HANDLE_VALUE;
    }
    return tolv::IssueHandle(std::move(port));
}

extern "C" BOOL uart_Close(HANDLE handle) {
    std::unique_ptr<tolv::Port> port = tolv::RetireHandle(handle);
    if (port == nullptr) {
        Failed("", kClose, Status::Fail(Reason::bad_handle));
        return FALSE;
    }
    tolv::ClosePort(std::move(port));
    return TRUE;
}

extern "C" bool tolv_ReadDI(HANDLE handle, int selector, int channels, DWORD* value) {
    const tolv::Clock::time_point deadline = CallDeadline();
    Status status;
    int unit = 0;
    tolv::Port* port = FindOpenPort(handle, &status);
    if (status.ok()) status = UnitFromSelector(selector, &unit);
    if (status.ok()) status = CheckChannels(channels);
    if (status.ok() && value == nullptr) status = Status::Fail(Reason::no_value_word);
    if (!status.ok()) return Failed(PortName(port), kReadDI, status);
    return ReadBlock(kReadDI, port, unit, channels, tolv::map::kPresentInputs, deadline, value);
}

extern "C" bool tolv_ReadDILatch(HANDLE handle, int selector, int channels, int kind, DWORD* value) {
    const tolv::Clock::time_point deadline = CallDeadline();
    Status status;
    int unit = 0;
    std::uint16_t block = 0;
    tolv::Port* port = FindOpenPort(handle, &status);
    if (status.ok()) status = UnitFromSelector(selector, &unit);
    if (status.ok()) status = CheckChannels(channels);
    if (status.ok()) status = LatchBlock(kind, &block);
    if (status.ok() && value == nullptr) status = Status::Fail(Reason::no_value_word);
    if (!status.ok()) return Failed(PortName(port), kReadDILatch, status);
    return ReadBlock(kReadDILatch, port, unit, channels, block, deadline, value);
}

extern "C" bool tolv_ClearDILatch(HANDLE handle, int address) {
    const tolv::Clock::time_point deadline = CallDeadline();
    Status status;
    int unit = 0;
    tolv::Port* port = FindOpenPort(handle, &status);
    if (status.ok()) status = CheckUnit(address, &unit);
    if (status.ok()) status = tolv::ClearLatches(*port, unit, deadline);
    if (!status.ok()) return Failed(PortName(port), kClearDILatch, status);
    return true;
}

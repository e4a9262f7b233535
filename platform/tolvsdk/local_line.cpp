// local_line.cpp - a serial device on this machine as a line.
//
// The claim (device_check.cpp, uucp_lock.cpp, serial_device.cpp,
// line_holders.cpp) belongs to this transport alone: the device is claimed
// for this process before anything is sent on it, and given back as it
// was found when the line closes.  Frames on a real serial line are told
// apart by silence, and what the line still owes is kept per device
// (owed_replies.cpp), found by what the descriptor names: the device
// number, and for a pseudo-terminal its devpts instance too, since every
// instance (each container's, each private mount of /dev/pts) numbers its
// terminals from 0.
#include <termios.h>

#include <memory>
#include <string>

#include <tolvsdk/module_map.h>

#include "clock.h"
#include "line.h"
#include "line_reader.h"
#include "owed_replies.h"
#include "reasons.h"
#include "serial_device.h"

namespace tolv {
namespace {

class LocalLine final : public Line {
public:
    // The device gives the line back as it was found when it is destroyed.
    Status Open(const std::string& path, speed_t speed, Clock::time_point deadline) {
        Status status = OpenSerialDevice(path, speed, deadline, &device_);
        if (!status.ok()) return status;
        note = device_.note;
        const DeviceIdentity& node = device_.identity;
        record_ = &OwedRepliesOf(node.pseudoTerminal ? node.filesystem : 0, node.rdev);
        reader_ = std::make_unique<LineReader>(device_.fd);
        return Status::Ok();
    }

    Status Write(const std::uint8_t* bytes, std::size_t length, Clock::time_point end) override {
        return WriteAll(device_.fd, bytes, length, end);
    }
    Status Read(Clock::time_point until, const std::uint8_t** bytes, std::size_t* length,
                Clock::time_point* at) override {
        return reader_->Read(until, bytes, length, at);
    }
    void Flush() override { tcflush(device_.fd, TCIFLUSH); }
    Clock::duration FrameSilence(int baud) const override { return timing::FrameSilence(baud); }
    Clock::duration Allowance() const override { return Clock::duration::zero(); }
    OwedReplies* Record() override { return record_; }
    void ReleaseAtExit() override { ReleaseUucpLock(device_.uucp); }

private:
    SerialDevice device_;
    OwedReplies* record_ = nullptr;
    std::unique_ptr<LineReader> reader_;
};

}  // namespace

Status OpenLocalLine(const std::string& device, speed_t speed, Clock::time_point deadline,
                     std::unique_ptr<Line>* out) {
    return OpenTransport<LocalLine>(out, device, speed, deadline);
}

}  // namespace tolv

// port_map.cpp - the lines that COM names stand for.
//
// A COM name's mapping is looked up, first hit wins, in
//   1. the environment variable TOLV_COMn, when set and not empty;
//   2. the user's ports file, $XDG_CONFIG_HOME/tolvsdk/ports, or
//      ~/.config/tolvsdk/ports without XDG_CONFIG_HOME (both only when
//      absolute, as the XDG rules have it);
//   3. the system's ports file, /etc/tolvsdk/ports (TOLV_SYSTEM_PORTS
//      names another);
//   4. else the standard serial port /dev/ttyS(n-1).
// A mapping is an absolute device path or a URL (connection.cpp); the
// files' form is in ports_file.cpp.  A file is read only when the lookup
// reaches it, and a refused file refuses every lookup that reaches it.
#include <cstdlib>
#include <string>
#include <vector>

#include "port_map.h"

#include "connection.h"
#include "line_target.h"
#include "ports_file.h"
#include "reasons.h"

namespace tolv {
namespace {

constexpr int kFirstCom = 1;
constexpr int kLastCom = 99;
constexpr char kSystemPortsFile[] = "/etc/tolvsdk/ports";

std::string VariableOf(int number) {
    return "TOLV_COM" + std::to_string(number);
}

// An environment variable's value when it is an absolute path.
std::string AbsoluteFrom(const char* variable) {
    const char* value = std::getenv(variable);
    return value != nullptr && value[0] == '/' ? value : "";
}

std::string UserPortsFile() {
    const std::string config = AbsoluteFrom("XDG_CONFIG_HOME");
    if (!config.empty()) return config + "/tolvsdk/ports";
    const std::string home = AbsoluteFrom("HOME");
    return home.empty() ? "" : home + "/.config/tolvsdk/ports";
}

std::string SystemPortsFile() {
    const std::string configured = AbsoluteFrom("TOLV_SYSTEM_PORTS");
    return configured.empty() ? kSystemPortsFile : configured;
}

// The files in the order they are asked.
std::vector<std::string> PortsFiles() {
    std::vector<std::string> files;
    const std::string user = UserPortsFile();
    if (!user.empty()) files.push_back(user);
    files.push_back(SystemPortsFile());
    return files;
}

// TOLV_COMn when it is set and not empty.
const char* FromEnvironment(int number) {
    const char* configured = std::getenv(VariableOf(number).c_str());
    return configured != nullptr && configured[0] != '\0' ? configured : nullptr;
}

}  // namespace

Status MapComName(int number, LineTarget* target, std::string* line) {
    if (const char* configured = FromEnvironment(number)) {
        target->origin = VariableOf(number);
        *line = configured;
        return ParseMappedLine(*line, target);
    }
    for (const std::string& file : PortsFiles()) {
        std::vector<PortMapping> mappings;
        PortsFault fault;
        Status read = ReadPortsFile(file, &mappings, &fault);
        if (!read.ok()) {
            target->origin = fault.origin;
            *line = fault.text;
            return read;
        }
        for (const PortMapping& mapping : mappings) {
            if (mapping.number != number) continue;
            *target = mapping.target;
            *line = mapping.line;
            return Status::Ok();
        }
    }
    target->origin.clear();
    target->kind = LineKind::Local;
    target->device = "/dev/ttyS" + std::to_string(number - 1);
    return Status::Ok();
}

Status ListPortMap(std::vector<MapEntry>* entries, std::string* origin, std::string* line) {
    std::vector<MapEntry> found(kLastCom + 1);
    for (int number = kFirstCom; number <= kLastCom; ++number)
        if (const char* configured = FromEnvironment(number))
            found[number] = {number, configured, VariableOf(number)};
    for (const std::string& file : PortsFiles()) {
        std::vector<PortMapping> mappings;
        PortsFault fault;
        Status read = ReadPortsFile(file, &mappings, &fault);
        if (!read.ok()) {
            *origin = fault.origin;
            *line = fault.text;
            return read;
        }
        for (const PortMapping& mapping : mappings)
            if (found[mapping.number].number == 0)
                found[mapping.number] = {mapping.number, mapping.line, mapping.target.origin};
    }
    entries->clear();
    for (const MapEntry& entry : found)
        if (entry.number != 0) entries->push_back(entry);
    return Status::Ok();
}

}  // namespace tolv

// port_map.cpp - the lines that COM names stand for.
//
// A COM name's mapping is looked up, first hit wins, in
//   1. the environment variable TOLV_COMn, when set and not empty;
//   2. the standard serial port /dev/ttyS(n-1).
// A mapping is an absolute device path or a URL (connection.cpp).
#include <cstdlib>
#include <string>

#include "port_map.h"

#include "connection.h"
#include "line_target.h"
#include "reasons.h"

namespace tolv {
namespace {

std::string VariableOf(int number) {
    return "TOLV_COM" + std::to_string(number);
}

}  // namespace

Status MapComName(int number, LineTarget* target, std::string* line) {
    const std::string variable = VariableOf(number);
    const char* configured = std::getenv(variable.c_str());
    if (configured != nullptr && configured[0] != '\0') {
        target->origin = variable;
        *line = configured;
        return ParseMappedLine(*line, target);
    }
    target->origin.clear();
    target->kind = LineKind::Local;
    target->device = "/dev/ttyS" + std::to_string(number - 1);
    return Status::Ok();
}

}  // namespace tolv

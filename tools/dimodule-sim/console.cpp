// console.cpp - the stdin commands.
#include "console.h"

#include <tolvsdk/hex_bytes.h>

namespace sim {
namespace {

std::string_view Trim(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    // A carriage return is dropped only at the end, so lines ending in CR LF work too. The result
    // still points into the caller's text.
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r'))
        text.remove_suffix(1);
    return text;
}

std::string StateLine(const DiModule& module) {
    const ModuleState& state = module.State();
    return "unit " + std::to_string(module.Unit()) + " inputs " + tolv::Hex32(state.inputs) + " high " +
           tolv::Hex32(state.high) + " low " + tolv::Hex32(state.low);
}

}  // namespace

std::vector<std::string> Execute(std::string_view command, Modules& modules) {
    command = Trim(command);
    // Without a space, find returns npos: the verb is the whole command and the argument is empty.
    std::string_view verb = command.substr(0, command.find(' '));
    std::string_view argument = Trim(command.substr(verb.size()));
    if (verb == "inputs") {
        std::uint32_t inputs = 0;
        // Parsing comes before the loop, so a bad value leaves every module as it was.
        if (!tolv::ParseHex32(argument, &inputs)) return {"error: inputs takes a hexadecimal value"};
        for (DiModule& module : modules.units) module.SetInputs(inputs);
        return {"ok inputs " + tolv::Hex32(inputs)};
    }
    if (verb == "fault") {
        Fault fault;
        if (!ParseFault(argument, &fault)) return {"error: no such fault: " + std::string(argument)};
        // Setting the fault already in force still restarts its reply count.
        modules.faults.Set(fault);
        return {"ok fault " + FaultName(fault)};
    }
    if (verb == "state") {
        std::vector<std::string> lines;
        for (const DiModule& module : modules.units) lines.push_back(StateLine(module));
        // The ok line comes last, so a test that waits for it has received all the module lines.
        lines.push_back("ok state");
        return lines;
    }
    return {"error: unknown command: " + std::string(command)};
}

}  // namespace sim

// hosts_file.h - what /etc/hosts says, for the tests that resolve
// localhost through it (a bare build chroot may have no hosts file).
#pragma once

#include <fstream>
#include <sstream>
#include <string>

namespace tolvtest {

// Whether /etc/hosts names `name`, at `address` when that is not "".
inline bool HostsFileNames(const std::string& name, const std::string& address = "") {
    std::ifstream hosts("/etc/hosts");
    for (std::string line; std::getline(hosts, line);) {
        std::istringstream words(line.substr(0, line.find('#')));
        std::string at, alias;
        words >> at;
        if (!address.empty() && at != address) continue;
        while (words >> alias)
            if (alias == name) return true;
    }
    return false;
}

}  // namespace tolvtest

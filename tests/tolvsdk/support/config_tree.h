// config_tree.h - the places of the ports files, in a private temporary
// directory for the life of the object.
#pragma once

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace tolvtest {

// A private directory for the test's files; the environment's places for
// the ports files point into it (the user's through XDG_CONFIG_HOME), and
// no TOLV_COMn is set.  Everything is undone by the destructor.
class ConfigTree {
public:
    ConfigTree() {
        char name[] = "/tmp/tolv-ports-XXXXXX";
        if (mkdtemp(name) != nullptr) root_ = name;
        setenv("XDG_CONFIG_HOME", (root_ + "/config").c_str(), 1);
        setenv("TOLV_SYSTEM_PORTS", (root_ + "/etc/tolvsdk/ports").c_str(), 1);
        for (int n = 1; n <= 99; ++n) unsetenv(("TOLV_COM" + std::to_string(n)).c_str());
    }
    ~ConfigTree() {
        unsetenv("XDG_CONFIG_HOME");
        unsetenv("TOLV_SYSTEM_PORTS");
        std::error_code ignored;
        if (!root_.empty()) std::filesystem::remove_all(root_, ignored);
    }
    ConfigTree(const ConfigTree&) = delete;
    ConfigTree& operator=(const ConfigTree&) = delete;

    const std::string& root() const { return root_; }
    std::string UserFile() const { return root_ + "/config/tolvsdk/ports"; }
    std::string SystemFile() const { return root_ + "/etc/tolvsdk/ports"; }

    // Writes `text` to `path` (mode 0644), making its directories (0755).
    static void Write(const std::string& path, const std::string& text) {
        std::filesystem::path file(path);
        std::filesystem::create_directories(file.parent_path());
        chmod(file.parent_path().c_str(), 0755);
        std::ofstream(path, std::ios::binary) << text;
        chmod(path.c_str(), 0644);
    }

private:
    std::string root_;
};

}  // namespace tolvtest

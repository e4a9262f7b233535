// opened_paths.h - the paths this process has opened, for tests that show
// a device was refused without being opened (opened_paths.cpp records
// every open() of the process, the library's included).
#ifndef TOLVSDK_TEST_OPENED_PATHS_H
#define TOLVSDK_TEST_OPENED_PATHS_H

#include <string>
#include <vector>

namespace tolvtest {

void ForgetOpenedPaths();
std::vector<std::string> OpenedPaths();
// True when `path`, exactly as written, was opened since the last
// ForgetOpenedPaths.
bool WasOpened(const std::string& path);

}  // namespace tolvtest

#endif  // TOLVSDK_TEST_OPENED_PATHS_H

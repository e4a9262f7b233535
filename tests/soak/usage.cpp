// usage.cpp - file descriptors and memory from /proc and the allocator.
#include "usage.h"

#include <dirent.h>
#include <malloc.h>

#include <cstdio>
#include <string>

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define SOAK_ASAN 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define SOAK_ASAN 1
#endif
#ifdef SOAK_ASAN
// The sanitizer runtime's count (sanitizer/allocator_interface.h, which
// g++ does not ship).
extern "C" std::size_t __sanitizer_get_current_allocated_bytes();
#endif

namespace soak {
namespace {

std::string ProcDir(pid_t pid) {
    return pid == 0 ? std::string("/proc/self") : "/proc/" + std::to_string(pid);
}

}  // namespace

int OpenFds(pid_t pid) {
    DIR* dir = opendir((ProcDir(pid) + "/fd").c_str());
    if (dir == nullptr) return -1;
    int count = 0;
    while (dirent* entry = readdir(dir))
        if (entry->d_name[0] != '.') ++count;
    closedir(dir);
    return count - (pid == 0 ? 1 : 0);  // not the descriptor of the listing itself
}

std::size_t HeapInUse() {
#ifdef SOAK_ASAN
    return __sanitizer_get_current_allocated_bytes();
#else
    return mallinfo2().uordblks;
#endif
}

bool UnderAddressSanitizer() {
#ifdef SOAK_ASAN
    return true;
#else
    return false;
#endif
}

long ResidentKiB(pid_t pid) {
    std::FILE* status = std::fopen((ProcDir(pid) + "/status").c_str(), "r");
    if (status == nullptr) return -1;
    char line[256];
    long kib = -1;
    while (std::fgets(line, sizeof line, status))
        if (std::sscanf(line, "VmRSS: %ld kB", &kib) == 1) break;
    std::fclose(status);
    return kib;
}

}  // namespace soak

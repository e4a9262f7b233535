# Cross build for Debian arm64 (64-bit ARM); see debian-cross.cmake.
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(orvane_triplet aarch64-linux-gnu)
set(orvane_qemu aarch64)
include(${CMAKE_CURRENT_LIST_DIR}/debian-cross.cmake)

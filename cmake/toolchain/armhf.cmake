# Cross build for Debian armhf (32-bit ARM, hard float); see debian-cross.cmake.
set(CMAKE_SYSTEM_PROCESSOR arm)
set(orvane_triplet arm-linux-gnueabihf)
set(orvane_qemu arm)
include(${CMAKE_CURRENT_LIST_DIR}/debian-cross.cmake)

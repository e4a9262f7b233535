# A plain CMake cross build for a Debian architecture, included by the
# toolchain files beside it, which set orvane_triplet and orvane_qemu:
#
#   cmake -S . -B build-arm64 --toolchain cmake/toolchain/arm64.cmake
#
# It needs the triplet's cross compiler (crossbuild-essential-<arch>) and the
# build dependencies of debian/control for that architecture, which do not
# install beside the build machine's own: use a chroot (scripts/package
# makes one per architecture).  The tools that run on the build machine
# (llvm-rc and its clang, python3, the test tools) are the machine's own.
#
# ctest runs the target's programs through the emulator, when it is
# installed; tests whose programs start other target programs (the
# simulator, say) need binfmt_misc's qemu-user handler besides.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_C_COMPILER ${orvane_triplet}-gcc)
set(CMAKE_CXX_COMPILER ${orvane_triplet}-g++)
set(CMAKE_LIBRARY_ARCHITECTURE ${orvane_triplet})
set(PKG_CONFIG_EXECUTABLE ${orvane_triplet}-pkg-config CACHE FILEPATH "pkg-config for the target")
find_program(ORVANE_QEMU NAMES qemu-${orvane_qemu}-static qemu-${orvane_qemu})
if(ORVANE_QEMU)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${ORVANE_QEMU})
endif()

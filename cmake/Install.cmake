# What `cmake --install build --prefix P` puts under P, and the Debian
# package `cpack -G DEB` makes of the same tree.  Included at the end of the
# top CMakeLists.txt, so every target exists by now; each rule names its
# target with if(TARGET ...), so a build without a part installs the rest.
#
#   bin/                      orvane, orvane-x11, dimodule, dimodule-sim
#   lib/                      libtolvsdk.so.1 (+ .so for linking), pkgconfig/tolvsdk.pc
#   lib/orvane/x11.so         the X11 window system, loaded by orvane
#   include/tolvsdk/          TolvSdk.h and the Win32 types it is declared with
#   share/man/man1, man3      orvane(1), orvane-x11(1), dimodule(1), dimodule-sim(1), tolvsdk(3)
#   share/bash-completion/completions/dimodule   dimodule's completion
#   share/applications/       orvane.desktop
#   share/icons/hicolor/      the program's icon, 16x16 and 32x32
#   share/doc/orvane/         README.md and docs/
#
# lib/ is CMAKE_INSTALL_LIBDIR (lib/<triplet> in the Debian packages).  The
# programs carry RUNPATH $ORIGIN/../lib (top CMakeLists.txt), so the tree
# may be moved as a whole; tolvsdk.pc names its paths relative to itself for
# the same reason.  With ORVANE_RELOCATABLE=OFF neither holds: the tree is
# for fixed system paths.

set(orvane_packaging ${CMAKE_SOURCE_DIR}/packaging)
set(orvane_docdir ${CMAKE_INSTALL_DATAROOTDIR}/doc/orvane)

# The manual pages carry the release's version (@PROJECT_VERSION@).
function(orvane_man_page page)
  configure_file(${CMAKE_SOURCE_DIR}/docs/man/${page} ${CMAKE_BINARY_DIR}/packaging/man/${page} @ONLY)
  set(orvane_man_page ${CMAKE_BINARY_DIR}/packaging/man/${page} PARENT_SCOPE)
endfunction()

# ---- Programs and their manual pages ----------------------------------------
foreach(program orvane orvane-x11 dimodule dimodule-sim)
  if(TARGET ${program})
    install(TARGETS ${program} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
    orvane_man_page(${program}.1)
    install(FILES ${orvane_man_page} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
  endif()
endforeach()

# dimodule's bash completion, in bash-completion's directory for it: the
# one its pkg-config file names when that lies under the prefix (a Debian
# build's /usr/share/bash-completion/completions), else the same place under
# any other prefix.
if(TARGET dimodule)
  set(orvane_completions ${CMAKE_INSTALL_DATAROOTDIR}/bash-completion/completions)
  find_package(PkgConfig QUIET)
  if(PKG_CONFIG_FOUND)
    pkg_get_variable(orvane_completions_dir bash-completion completionsdir)
    if(orvane_completions_dir MATCHES "^${CMAKE_INSTALL_PREFIX}/(.+)$")
      set(orvane_completions ${CMAKE_MATCH_1})
    endif()
  endif()
  install(FILES ${CMAKE_SOURCE_DIR}/cli/dimodule/completion/dimodule DESTINATION ${orvane_completions})
endif()

# The X11 window system's module, found by orvane in LIBDIR/orvane (by its path from BINDIR).
if(TARGET orvane_window_x11)
  if(ORVANE_RELOCATABLE)
    set_target_properties(orvane_window_x11 PROPERTIES INSTALL_RPATH "$ORIGIN/..")
  endif()
  install(TARGETS orvane_window_x11 LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}/orvane)
endif()

# ---- The I/O library, its header, pkg-config file and manual page ------------
if(TARGET tolvsdk)
  # The library needs nothing of ours at run time.
  set_target_properties(tolvsdk PROPERTIES INSTALL_RPATH "")
  install(TARGETS tolvsdk LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR})
  # TolvSdk.h and, beside it, the few Win32 types it is declared with, under
  # a name of the library's own: no header of a system's name (windows.h)
  # on the include path of a program that uses the library.
  install(FILES ${CMAKE_SOURCE_DIR}/platform/tolvsdk/include/TolvSdk.h
                ${orvane_packaging}/include/tolvsdk_types.h
          DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/tolvsdk)

  # A relocatable tree's prefix is found from the .pc file itself; a fixed
  # one's is absolute, which pkg-config's sysroot (a cross build) prefixes.
  if(ORVANE_RELOCATABLE)
    file(RELATIVE_PATH ORVANE_PC_PREFIX /p/${CMAKE_INSTALL_LIBDIR}/pkgconfig /p)
    string(REGEX REPLACE "/$" "" ORVANE_PC_PREFIX "\${pcfiledir}/${ORVANE_PC_PREFIX}")
  else()
    set(ORVANE_PC_PREFIX ${CMAKE_INSTALL_PREFIX})
  endif()
  configure_file(${orvane_packaging}/tolvsdk.pc.in ${CMAKE_BINARY_DIR}/packaging/tolvsdk.pc @ONLY)
  install(FILES ${CMAKE_BINARY_DIR}/packaging/tolvsdk.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)

  # One page for the library's calls; `man uart_Open` and the others lead to it.
  orvane_man_page(tolvsdk.3)
  install(FILES ${orvane_man_page} DESTINATION ${CMAKE_INSTALL_MANDIR}/man3)
  # The calls are the ones the version script exports: the one list of them.
  file(READ ${CMAKE_SOURCE_DIR}/platform/tolvsdk/tolvsdk.map orvane_map)
  string(REGEX MATCHALL "(uart|tolv)_[A-Za-z]+" orvane_exported "${orvane_map}")
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/platform/tolvsdk/tolvsdk.map)
  foreach(call ${orvane_exported})
    file(CONFIGURE OUTPUT ${CMAKE_BINARY_DIR}/packaging/man3/${call}.3 CONTENT ".so man3/tolvsdk.3\n")
    install(FILES ${CMAKE_BINARY_DIR}/packaging/man3/${call}.3 DESTINATION ${CMAKE_INSTALL_MANDIR}/man3)
  endforeach()
endif()

# ---- Desktop entry and icon ---------------------------------------------------
# The icon theme's PNGs are the program's own icon resource, converted at
# build time image by image.
if(TARGET orvane-x11)
  find_package(Python3 REQUIRED COMPONENTS Interpreter)
  set(ico ${CMAKE_SOURCE_DIR}/IO/Remote/Orvane/res/Orvane.ico)
  set(icons)
  foreach(size 16 32)
    set(png ${CMAKE_BINARY_DIR}/packaging/icons/${size}x${size}/orvane.png)
    add_custom_command(
      OUTPUT ${png}
      COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/packaging/icons/${size}x${size}
      COMMAND ${Python3_EXECUTABLE} ${orvane_packaging}/ico_to_png.py ${ico} ${size} ${png}
      DEPENDS ${ico} ${orvane_packaging}/ico_to_png.py
      COMMENT "Converting the program's ${size}x${size} icon to PNG"
      VERBATIM)
    list(APPEND icons ${png})
    install(FILES ${png} DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/icons/hicolor/${size}x${size}/apps)
  endforeach()
  add_custom_target(orvane_icons ALL DEPENDS ${icons})
  install(FILES ${orvane_packaging}/orvane.desktop DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/applications)
endif()

# ---- Documents ------------------------------------------------------------
install(FILES ${CMAKE_SOURCE_DIR}/README.md DESTINATION ${orvane_docdir})
# docs/ keeps its place beside README.md, so the README's links hold.
install(DIRECTORY ${CMAKE_SOURCE_DIR}/docs/ DESTINATION ${orvane_docdir}/docs
        FILES_MATCHING PATTERN "*.md" PATTERN "*.png" PATTERN "*.txt"
        PATTERN "man" EXCLUDE)

# ---- The Debian package (cpack -G DEB) ----------------------------------------
set(ORVANE_MAINTAINER "Orvane maintainers <maintainers@orvane.invalid>"
    CACHE STRING "The Debian package's maintainer, \"Name <address>\"")
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME orvane)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT ${ORVANE_MAINTAINER})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "operator utility for remote digital-input modules on a serial line")
set(CPACK_PACKAGE_DESCRIPTION
    "Orvane reads a remote digital-input (DI) module over Modbus RTU: the operator\n\
picks a serial port, types the baud rate, the module's address and its number\n\
of channels, and reads the present, high-latched and low-latched inputs as\n\
hexadecimal, or clears the latches.  It runs in a terminal (orvane) or in an\n\
X11 window (orvane-x11, orvane --x11).\n\
.\n\
The package also holds the I/O library, libtolvsdk.so, with its header and\n\
pkg-config file, and dimodule-sim, a simulated DI module on a pseudo-terminal.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_RELEASE 1)
# cpack names the build machine's architecture; a cross build's package is
# for the target's (the triplet's Debian name).
if(CMAKE_CROSSCOMPILING AND CMAKE_LIBRARY_ARCHITECTURE)
  execute_process(COMMAND dpkg-architecture -t ${CMAKE_LIBRARY_ARCHITECTURE} -q DEB_HOST_ARCH
                  OUTPUT_VARIABLE CPACK_DEBIAN_PACKAGE_ARCHITECTURE OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
endif()
set(CPACK_DEBIAN_PACKAGE_SECTION electronics)
# Depends: what dpkg-shlibdeps finds the binaries need; the package's own
# library gets a shlibs file, so it is not looked for elsewhere.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
# The X11 window draws the instruction's full-width colon (U+FF1A) with it.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS fonts-wqy-microhei)
include(CPack)

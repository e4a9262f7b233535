# orvane_add_resources(<target> <rc file> [INCLUDES dir...])
#
# Compiles a resource script with llvm-rc (the C preprocessor it runs is
# clang) into a .res file and links the bytes into <target>, an OBJECT or
# static library, where the core library finds them as the program's
# resources.
# llvm-rc runs on the build machine and looks for clang, its preprocessor,
# in the directory it was started from and on PATH; without one it skips the
# preprocessing and the script does not parse.  Debian's /usr/bin/llvm-rc-14
# is a link into /usr/lib/llvm-14/bin, where clang-14 puts clang: llvm-rc is
# run by that real path, and a missing clang stops the configure here.
find_program(LLVM_RC NAMES llvm-rc llvm-rc-14 REQUIRED)
get_filename_component(ORVANE_LLVM_RC ${LLVM_RC} REALPATH)
get_filename_component(llvm_rc_dir ${ORVANE_LLVM_RC} DIRECTORY)
find_program(LLVM_RC_CLANG NAMES clang HINTS ${llvm_rc_dir} NO_CACHE)
if(NOT LLVM_RC_CLANG)
  message(FATAL_ERROR "${LLVM_RC} needs clang to preprocess the resource scripts: none in ${llvm_rc_dir} "
                      "or on PATH (Debian: clang-14)")
endif()

function(orvane_add_resources target rc)
  cmake_parse_arguments(ARG "" "" "INCLUDES" ${ARGN})
  get_filename_component(rc_abs ${rc} ABSOLUTE)
  get_filename_component(rc_name ${rc} NAME_WE)
  get_filename_component(rc_dir ${rc_abs} DIRECTORY)
  set(res ${CMAKE_CURRENT_BINARY_DIR}/${rc_name}.res)
  set(inc_flags /I ${rc_dir})
  foreach(dir ${ARG_INCLUDES})
    list(APPEND inc_flags /I ${dir})
  endforeach()
  file(GLOB rc_deps ${rc_dir}/*.h ${rc_dir}/res/*)
  add_custom_command(
    OUTPUT ${res}
    # "--" ends the options: llvm-rc takes a leading '/' as an option, so
    # an absolute path such as /check/... would read as "/C heck/...".
    COMMAND ${ORVANE_LLVM_RC} ${inc_flags} /C 65001 /FO ${res} -- ${rc_abs}
    DEPENDS ${rc_abs} ${rc_deps}
    COMMENT "Compiling resources ${rc_name}.rc"
    VERBATIM)
  set(embed ${CMAKE_CURRENT_BINARY_DIR}/${rc_name}_res.cpp)
  file(WRITE ${embed}.in
"// Generated: the compiled resources of ${rc_name}.rc, linked into the program.
__asm__(\".section .rodata\\n\"
        \".balign 16\\n\"
        \".global platform_resources_begin\\n\"
        \"platform_resources_begin:\\n\"
        \".incbin \\\"${res}\\\"\\n\"
        \".global platform_resources_end\\n\"
        \"platform_resources_end:\\n\"
        \".previous\\n\");
")
  configure_file(${embed}.in ${embed} COPYONLY)
  set_source_files_properties(${embed} PROPERTIES OBJECT_DEPENDS ${res})
  add_custom_target(${target}_res DEPENDS ${res})
  target_sources(${target} PRIVATE ${embed})
  add_dependencies(${target} ${target}_res)
endfunction()

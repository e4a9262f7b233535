# Fails when an object file of the program defines one of NAMES (a |-list)
# as an external symbol: the program's module-level variables are its own.
#   cmake -DNM=nm -DOBJECTS=a.o|b.o -DNAMES=g_hPort|g_bResult -P internal_globals.cmake
string(REPLACE "|" ";" objects "${OBJECTS}")
string(REPLACE "|" ";" names "${NAMES}")
execute_process(COMMAND ${NM} --defined-only --extern-only ${objects} OUTPUT_VARIABLE symbols RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "${NM} failed on ${objects}")
endif()
foreach(name ${names})
  if(symbols MATCHES "[ \t]${name}\n")
    message(FATAL_ERROR "${name} has external linkage")
  endif()
endforeach()

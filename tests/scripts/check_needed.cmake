# Fails unless the NEEDED entries of the shared library are exactly the C
# library (glibc's libc.so.6 or musl's libc.so) and the two platform libraries.
#   cmake -DLIBRARY=... -DREADELF=... -P check_needed.cmake
execute_process(COMMAND ${READELF} -d ${LIBRARY} OUTPUT_VARIABLE dynamic RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "readelf -d failed on ${LIBRARY}")
endif()
string(REGEX MATCHALL "\\(NEEDED\\)[^\n]*\\[[^]\n]*\\]" entries "${dynamic}")
set(needed "")
foreach(entry ${entries})
  string(REGEX REPLACE ".*\\[(.*)\\]" "\\1" name "${entry}")
  list(APPEND needed ${name})
endforeach()
list(SORT needed)
set(expected libquorcsock.so.1 libvelt.so.1)
list(FILTER needed EXCLUDE REGEX "^libc\\.so(\\.6)?$")
list(LENGTH entries count)
if(NOT needed STREQUAL expected OR NOT count EQUAL 3)
  message(FATAL_ERROR "NEEDED of ${LIBRARY} is not the C library, libquorcsock.so.1 and "
                      "libvelt.so.1:\n${dynamic}")
endif()
message(STATUS "NEEDED: the C library, ${expected}")

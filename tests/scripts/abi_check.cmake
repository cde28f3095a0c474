# The binary interface of the shared library against the baseline kept in
# abi/<soname>.abi (the exported functions and every type they reach, as
# described by abidw from the release build's debug information).
#   cmake -DLIBRARY=... -DSONAME=... -DSOURCE_DIR=... -DWORK_DIR=...
#         [-DUPDATE=ON] -P abi_check.cmake
# Check: fails when a change breaks programs linked against the baseline
# (a removed or changed function, a changed record, type or enumeration);
# added functions pass and are listed.  UPDATE=ON writes the baseline anew.
set(baseline ${SOURCE_DIR}/abi/${SONAME}.abi)
set(current ${WORK_DIR}/${SONAME}.abi)

include(${CMAKE_CURRENT_LIST_DIR}/require_tool.cmake)
require_tool(ABIDW abidw abigail-tools)
require_tool(ABIDIFF abidiff abigail-tools)

# Only the declarations of the public headers count: the library's own
# headers and the platform headers that the public ones include.
file(MAKE_DIRECTORY ${WORK_DIR})
execute_process(COMMAND ${ABIDW} --headers-dir ${SOURCE_DIR}/include/mailview
                        --headers-dir ${SOURCE_DIR}/platform --drop-private-types
                        --drop-undefined-syms --no-corpus-path --no-comp-dir-path
                        --no-show-locs --short-locs --out-file ${current} ${LIBRARY}
                RESULT_VARIABLE status ERROR_VARIABLE err)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "abidw failed on ${LIBRARY}:\n${err}")
endif()

if(UPDATE)
  file(COPY_FILE ${current} ${baseline})
  message(STATUS "baseline written: ${baseline}")
  return()
endif()
if(NOT EXISTS ${baseline})
  message(FATAL_ERROR "no baseline ${baseline} for ${SONAME}: a new soname needs its own "
                      "(cmake --build BUILD --target abi_baseline)")
endif()

# abidiff's status is a bit set: 1 error, 2 usage, 4 change, 8 incompatible
# change.  Without the added functions, any change at all breaks callers.
execute_process(COMMAND ${ABIDIFF} --no-added-syms ${baseline} ${current}
                RESULT_VARIABLE status OUTPUT_VARIABLE report ERROR_VARIABLE err)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "${SONAME} no longer keeps its binary interface (abidiff status ${status}); "
                      "such a change needs a new soname:\n${report}${err}")
endif()
execute_process(COMMAND ${ABIDIFF} ${baseline} ${current}
                RESULT_VARIABLE status OUTPUT_VARIABLE report ERROR_VARIABLE err)
if(status EQUAL 0)
  message(STATUS "${SONAME} matches its baseline")
elseif(status EQUAL 4)
  message(STATUS "${SONAME} keeps its baseline and adds to it:\n${report}")
else()
  message(FATAL_ERROR "abidiff failed (status ${status}):\n${report}${err}")
endif()

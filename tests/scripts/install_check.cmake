# Installs the build into WORK_DIR/prefix and builds examples/installed
# against it, once with find_package and once with pkg-config; each program
# must show the subject of the sample message.
#   cmake -DBUILD_DIR=... -DSOURCE_DIR=... -DWORK_DIR=... -DC_COMPILER=...
#         [-DSANITIZE=address,undefined] [-DTOOLCHAIN_FILE=... -DEMULATOR="qemu-... -L ..."]
#         -P install_check.cmake
# A cross build gives its toolchain file, and the emulator that runs the
# programs built against the installed package.
file(REMOVE_RECURSE ${WORK_DIR})
set(prefix ${WORK_DIR}/prefix)
set(sample ${SOURCE_DIR}/examples/plain-latin1.eml)

function(run)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "failed (${result}): ${ARGN}\n${out}\n${err}")
  endif()
  set(run_output "${out}" PARENT_SCOPE)
endfunction()

separate_arguments(emulator UNIX_COMMAND "${EMULATOR}")

function(expect_summary program how)
  run(${emulator} ${program} ${sample})
  if(NOT run_output MATCHES "\nFrom: Anna Schmidt <anna.schmidt@example.de>\n")
    message(FATAL_ERROR "${how}: unexpected output:\n${run_output}")
  endif()
  message(STATUS "${how}: ok")
endfunction()

# Libraries built with sanitizers need them in every program linked to them.
set(flags "")
if(SANITIZE)
  set(flags "-fsanitize=${SANITIZE}")
endif()

run(${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${prefix})
foreach(file include/mailview/mailhdr.h include/mailview/mime.h include/mailview/quorcsock.h
             include/mailview/velt.h lib/pkgconfig/mailview.pc
             lib/cmake/mailview/mailviewConfig.cmake bin/mailview)
  if(NOT EXISTS ${prefix}/${file})
    message(FATAL_ERROR "not installed: ${file}")
  endif()
endforeach()
foreach(library mailview quorcsock velt)
  if(NOT EXISTS ${prefix}/lib/lib${library}.so.1)
    message(FATAL_ERROR "no versioned soname installed for lib${library}")
  endif()
endforeach()

# find_package
run(${CMAKE_COMMAND} -S ${SOURCE_DIR}/examples/installed -B ${WORK_DIR}/cmake-build
    -DCMAKE_PREFIX_PATH=${prefix} -DCMAKE_C_COMPILER=${C_COMPILER}
    -DCMAKE_TOOLCHAIN_FILE=${TOOLCHAIN_FILE} -DMAILVIEW_TARGET_PREFIX=${prefix}
    "-DCMAKE_C_FLAGS=-Wall -Wextra -Werror -pedantic-errors ${flags}")
run(${CMAKE_COMMAND} --build ${WORK_DIR}/cmake-build)
expect_summary(${WORK_DIR}/cmake-build/message_summary "find_package")

# pkg-config
find_program(PKG_CONFIG pkg-config)
if(NOT PKG_CONFIG)
  message(STATUS "pkg-config not found: that half is skipped")
  return()
endif()
set(ENV{PKG_CONFIG_PATH} ${prefix}/lib/pkgconfig)
run(${PKG_CONFIG} --cflags mailview)
string(STRIP "${run_output}" cflags)
run(${PKG_CONFIG} --libs mailview)
string(STRIP "${run_output}" libs)
separate_arguments(cflags UNIX_COMMAND "${cflags}")
separate_arguments(libs UNIX_COMMAND "${libs}")
separate_arguments(flags UNIX_COMMAND "${flags}")
run(${C_COMPILER} -std=c99 -pedantic-errors -Wall -Wextra -Werror ${flags} ${cflags}
    ${SOURCE_DIR}/examples/installed/message_summary.c -o ${WORK_DIR}/summary-pkgconfig
    ${libs} -Wl,-rpath,${prefix}/lib)
expect_summary(${WORK_DIR}/summary-pkgconfig "pkg-config")

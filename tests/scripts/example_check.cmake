# Builds examples/installed against an installed mailview, once with
# find_package and once with pkg-config, and runs each program on a sample
# message; a caller of the bare header names (tests/c/bare_includes.c) is
# built with pkg-config's flags too.  Included by install_check.cmake,
# deb_check.cmake and system_check.cmake.
#   check_installed_example(PREFIX LIBDIR WORK_DIR [RUN_ENV NAME=VALUE...]
#                           [FLAGS compiler flags...] [PC_PREFIX folder])
# PREFIX/LIBDIR holds the libraries and the pkg-config file; RUN_ENV is set
# for the programs run.  PC_PREFIX stands for the prefix the pkg-config file
# names, for packages unpacked into a scratch root.  A cross build gives
# TOOLCHAIN_FILE and EMULATOR (qemu and its options as one text), which runs
# the programs.
separate_arguments(emulator UNIX_COMMAND "${EMULATOR}")

function(run)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "failed (${result}): ${ARGN}\n${out}\n${err}")
  endif()
  set(run_output "${out}" PARENT_SCOPE)
endfunction()

# expect_sender(HOW [NAME=VALUE...] PROGRAM): runs the program with those
# environment settings on the sample message; its output must name the
# sender.
function(expect_sender how)
  list(POP_BACK ARGN program)
  run(${CMAKE_COMMAND} -E env ${ARGN} ${emulator} ${program} ${SOURCE_DIR}/examples/plain-latin1.eml)
  if(NOT run_output MATCHES "\nFrom: Anna Schmidt <anna.schmidt@example.de>\n"
     AND NOT run_output MATCHES "^From: Anna Schmidt <anna.schmidt@example.de>\n")
    message(FATAL_ERROR "${how}: unexpected output:\n${run_output}")
  endif()
  message(STATUS "${how}: ok")
endfunction()

function(check_installed_example prefix libdir work)
  cmake_parse_arguments(PARSE_ARGV 3 arg "" "PC_PREFIX" "RUN_ENV;FLAGS")
  list(JOIN arg_FLAGS " " flags)

  run(${CMAKE_COMMAND} -S ${SOURCE_DIR}/examples/installed -B ${work}/cmake-build
      -DCMAKE_PREFIX_PATH=${prefix} -DCMAKE_C_COMPILER=${C_COMPILER}
      -DCMAKE_TOOLCHAIN_FILE=${TOOLCHAIN_FILE} -DMAILVIEW_TARGET_PREFIX=${prefix}
      "-DCMAKE_C_FLAGS=-Wall -Wextra -Werror -pedantic-errors ${flags}")
  run(${CMAKE_COMMAND} --build ${work}/cmake-build)
  expect_sender("find_package" ${arg_RUN_ENV} ${work}/cmake-build/message_summary)

  find_program(PKG_CONFIG pkg-config)
  if(NOT PKG_CONFIG)
    message(STATUS "pkg-config not found: that half is skipped")
    return()
  endif()
  # The README's command for a prefix outside the system's library folders:
  # the program carries the run path to the library folder.
  set(ENV{PKG_CONFIG_PATH} ${prefix}/${libdir}/pkgconfig)
  set(pc_options "")
  if(arg_PC_PREFIX)
    set(pc_options --define-variable=prefix=${arg_PC_PREFIX})
  endif()
  run(${PKG_CONFIG} ${pc_options} --cflags --libs mailview)
  separate_arguments(pc_flags UNIX_COMMAND "${run_output}")
  run(${PKG_CONFIG} ${pc_options} --variable=libdir mailview)
  string(STRIP "${run_output}" pc_libdir)
  set(compile ${C_COMPILER} -std=c99 -pedantic-errors -Wall -Wextra -Werror ${arg_FLAGS})
  run(${compile} ${SOURCE_DIR}/examples/installed/message_summary.c -o ${work}/summary-pkgconfig
      ${pc_flags} -Wl,-rpath,${pc_libdir})
  expect_sender("pkg-config" ${arg_RUN_ENV} ${work}/summary-pkgconfig)
  run(${compile} ${SOURCE_DIR}/tests/c/bare_includes.c -o ${work}/bare-includes
      ${pc_flags} -Wl,-rpath,${pc_libdir})
  run(${CMAKE_COMMAND} -E env ${arg_RUN_ENV} ${emulator} ${work}/bare-includes)
  message(STATUS "bare header names: ok")
endfunction()

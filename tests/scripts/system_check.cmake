# The packages installed in the system (the autopkgtest, debian/tests):
# pkg-config prints the system's own paths, examples/installed builds with
# find_package and with pkg-config, and the mailview command runs.
#   cmake -DSOURCE_DIR=... -DWORK_DIR=... -DLIBDIR=lib/<multiarch>
#         -DC_COMPILER=cc -P system_check.cmake
include(${CMAKE_CURRENT_LIST_DIR}/example_check.cmake)
file(REMOVE_RECURSE ${WORK_DIR})

run(pkg-config --cflags --libs mailview)
if(run_output MATCHES "/\\.\\./|pkgconfig")
  message(FATAL_ERROR "pkg-config names the folders by a detour: ${run_output}")
endif()
message(STATUS "pkg-config --cflags --libs mailview: ${run_output}")

check_installed_example(/usr ${LIBDIR} ${WORK_DIR})
expect_sender("installed mailview" mailview)

# Installs the build into WORK_DIR/prefix and builds examples/installed
# against it, once with find_package and once with pkg-config; each program
# must show the sender of the sample message.
#   cmake -DBUILD_DIR=... -DSOURCE_DIR=... -DWORK_DIR=... -DLIBDIR=...
#         -DC_COMPILER=... [-DSANITIZE=address,undefined] -P install_check.cmake
include(${CMAKE_CURRENT_LIST_DIR}/example_check.cmake)
file(REMOVE_RECURSE ${WORK_DIR})
set(prefix ${WORK_DIR}/prefix)

run(${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${prefix})
foreach(file include/mailview/mailhdr.h include/mailview/mime.h include/mailview/quorcsock.h
             include/mailview/velt.h ${LIBDIR}/pkgconfig/mailview.pc
             ${LIBDIR}/cmake/mailview/mailviewConfig.cmake bin/mailview)
  if(NOT EXISTS ${prefix}/${file})
    message(FATAL_ERROR "not installed: ${file}")
  endif()
endforeach()
foreach(library mailview quorcsock velt)
  if(NOT EXISTS ${prefix}/${LIBDIR}/lib${library}.so.1)
    message(FATAL_ERROR "no versioned soname installed for lib${library}")
  endif()
endforeach()

# Libraries built with sanitizers need them in every program linked to them.
set(flags "")
if(SANITIZE)
  set(flags "-fsanitize=${SANITIZE}")
endif()
check_installed_example(${prefix} ${LIBDIR} ${WORK_DIR} FLAGS ${flags})
# The installed command finds its library through its own run path.
expect_sender("installed mailview" ${prefix}/bin/mailview)

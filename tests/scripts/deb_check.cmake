# Makes the Debian package with CPack and checks that it holds the command,
# the versioned libraries, the headers and the package files.
#   cmake -DBUILD_DIR=... -DWORK_DIR=... -DDPKG_DEB=... -P deb_check.cmake
file(REMOVE_RECURSE ${WORK_DIR})
file(MAKE_DIRECTORY ${WORK_DIR})
execute_process(COMMAND cpack -G DEB -B ${WORK_DIR} --config ${BUILD_DIR}/CPackConfig.cmake
                WORKING_DIRECTORY ${WORK_DIR} RESULT_VARIABLE result OUTPUT_VARIABLE out
                ERROR_VARIABLE err)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "cpack failed:\n${out}\n${err}")
endif()
file(GLOB packages ${WORK_DIR}/*.deb)
list(LENGTH packages count)
if(NOT count EQUAL 1)
  message(FATAL_ERROR "expected one package, found: ${packages}")
endif()
execute_process(COMMAND ${DPKG_DEB} -c ${packages} OUTPUT_VARIABLE listing RESULT_VARIABLE result)
foreach(path usr/bin/mailview usr/lib/.*libmailview.so.1.0.0 usr/lib/.*libquorcsock.so.1.0.0
             usr/lib/.*libvelt.so.1.0.0 usr/include/mailview/mailhdr.h
             usr/include/mailview/mime.h usr/lib/.*pkgconfig/mailview.pc
             usr/lib/.*cmake/mailview/mailviewConfig.cmake)
  if(NOT listing MATCHES "\\./${path}")
    message(FATAL_ERROR "package lacks ${path}:\n${listing}")
  endif()
endforeach()
message(STATUS "package ok: ${packages}")

# The installed package: `cmake --install` into a temporary prefix, then the
# C99 example in examples/installed built against it with find_package and
# with pkg-config, and run on a sample message.  With dpkg-deb at hand, CPack
# must also make the Debian package.
# A cross build passes its toolchain file and its emulator (as one text).
string(JOIN " " mailview_emulator ${CMAKE_CROSSCOMPILING_EMULATOR})
add_test(NAME install_package
         COMMAND ${CMAKE_COMMAND}
                 -DBUILD_DIR=${PROJECT_BINARY_DIR}
                 -DSOURCE_DIR=${PROJECT_SOURCE_DIR}
                 -DWORK_DIR=${CMAKE_CURRENT_BINARY_DIR}/install_check
                 -DC_COMPILER=${CMAKE_C_COMPILER}
                 -DSANITIZE=${MAILVIEW_SANITIZE}
                 -DTOOLCHAIN_FILE=${CMAKE_TOOLCHAIN_FILE}
                 "-DEMULATOR=${mailview_emulator}"
                 -P ${CMAKE_CURRENT_SOURCE_DIR}/scripts/install_check.cmake)
set_tests_properties(install_package PROPERTIES SKIP_RETURN_CODE 77 RESOURCE_LOCK package_dir)

find_program(MAILVIEW_DPKG_DEB dpkg-deb)
if(MAILVIEW_DPKG_DEB)
  add_test(NAME debian_package
           COMMAND ${CMAKE_COMMAND}
                   -DBUILD_DIR=${PROJECT_BINARY_DIR}
                   -DWORK_DIR=${CMAKE_CURRENT_BINARY_DIR}/deb_check
                   -DDPKG_DEB=${MAILVIEW_DPKG_DEB}
                   -P ${CMAKE_CURRENT_SOURCE_DIR}/scripts/deb_check.cmake)
  set_tests_properties(debian_package PROPERTIES RESOURCE_LOCK package_dir)
endif()

# The installed package: `cmake --install` into a temporary prefix, then the
# C99 example in examples/installed built against it with find_package and
# with pkg-config, and run on a sample message.
# A cross build passes its toolchain file and its emulator (as one text),
# which runs the programs built against the installed files.
string(JOIN " " mailview_emulator ${CMAKE_CROSSCOMPILING_EMULATOR})
set(mailview_target_args -DTOOLCHAIN_FILE=${CMAKE_TOOLCHAIN_FILE} "-DEMULATOR=${mailview_emulator}")
add_test(NAME install_package
         COMMAND ${CMAKE_COMMAND}
                 -DBUILD_DIR=${PROJECT_BINARY_DIR}
                 -DSOURCE_DIR=${PROJECT_SOURCE_DIR}
                 -DWORK_DIR=${CMAKE_CURRENT_BINARY_DIR}/install_check
                 -DLIBDIR=${CMAKE_INSTALL_LIBDIR}
                 -DC_COMPILER=${CMAKE_C_COMPILER}
                 ${mailview_target_args}
                 -DSANITIZE=${MAILVIEW_SANITIZE}
                 -P ${CMAKE_CURRENT_SOURCE_DIR}/scripts/install_check.cmake)
set_tests_properties(install_package PROPERTIES RESOURCE_LOCK package_dir)

# The Debian packages of a build without sanitizers (what would ship):
# their contents, the example built against them unpacked into a scratch
# root, and lintian on them.
find_program(MAILVIEW_DPKG_DEB dpkg-deb)
if(MAILVIEW_DPKG_DEB AND NOT MAILVIEW_SANITIZE)
  set(deb_dir ${CMAKE_CURRENT_BINARY_DIR}/deb_check)
  add_test(NAME debian_packages
           COMMAND ${CMAKE_COMMAND}
                   -DBUILD_DIR=${PROJECT_BINARY_DIR}
                   -DSOURCE_DIR=${PROJECT_SOURCE_DIR}
                   -DWORK_DIR=${deb_dir}
                   -DLIBDIR=${CMAKE_INSTALL_LIBDIR}
                   -DVERSION=${PROJECT_VERSION}
                   -DSOVERSION=${PROJECT_VERSION_MAJOR}
                   -DC_COMPILER=${CMAKE_C_COMPILER}
                   ${mailview_target_args}
                   -DDPKG_DEB=${MAILVIEW_DPKG_DEB}
                   -P ${CMAKE_CURRENT_SOURCE_DIR}/scripts/deb_check.cmake)
  add_test(NAME debian_lintian
           COMMAND ${CMAKE_COMMAND} -DPACKAGE_DIR=${deb_dir}/packages
                   -DSOURCE_DIR=${PROJECT_SOURCE_DIR}
                   -P ${CMAKE_CURRENT_SOURCE_DIR}/scripts/lintian_check.cmake)
  set_tests_properties(debian_packages PROPERTIES RESOURCE_LOCK package_dir
                       FIXTURES_SETUP debian_packages)
  set_tests_properties(debian_lintian PROPERTIES FIXTURES_REQUIRED debian_packages
                       SKIP_REGULAR_EXPRESSION "SKIP: ")
endif()

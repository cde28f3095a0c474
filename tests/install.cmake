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

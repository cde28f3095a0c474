# The shared library's binary interface against abi/<soname>.abi.  The
# baseline describes the GCC release build of the host, so the check runs
# there; `cmake --build BUILD --target abi_baseline` writes it anew.
if(CMAKE_BUILD_TYPE STREQUAL "Release" AND CMAKE_CXX_COMPILER_ID STREQUAL "GNU"
   AND NOT MAILVIEW_SANITIZE AND NOT CMAKE_CROSSCOMPILING)
  set(abi_args -DLIBRARY=$<TARGET_FILE:mailview> -DSONAME=$<TARGET_SONAME_FILE_NAME:mailview>
               -DSOURCE_DIR=${PROJECT_SOURCE_DIR} -DWORK_DIR=${CMAKE_CURRENT_BINARY_DIR}/abi)
  add_test(NAME abi_baseline
           COMMAND ${CMAKE_COMMAND} ${abi_args} -P ${CMAKE_CURRENT_SOURCE_DIR}/scripts/abi_check.cmake)
  set_tests_properties(abi_baseline PROPERTIES SKIP_REGULAR_EXPRESSION "SKIP: ")
  add_custom_target(abi_baseline
                    COMMAND ${CMAKE_COMMAND} ${abi_args} -DUPDATE=ON
                            -P ${CMAKE_CURRENT_SOURCE_DIR}/scripts/abi_check.cmake
                    DEPENDS mailview VERBATIM)
  # abidw reads the exported types from the library's debug information.
  foreach(module ${MAILVIEW_MODULES})
    target_compile_options(mailview_${module} PRIVATE -g)
  endforeach()
elseif(CMAKE_CROSSCOMPILING)
  add_test(NAME abi_baseline COMMAND ${CMAKE_COMMAND} -E echo
           "SKIP: the interface baseline describes the x86-64 host build, not ${CMAKE_SYSTEM_PROCESSOR}")
  set_tests_properties(abi_baseline PROPERTIES SKIP_REGULAR_EXPRESSION "SKIP: ")
endif()

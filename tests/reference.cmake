# The API's man pages as installed: `cmake --install` into a scratch prefix,
# then every exported function has its own page, the pages format without a
# groff warning, and every EXAMPLE compiles as C99 against the installed
# headers and library and, when it is a program, runs (through the emulator
# in a cross build).
find_package(Python3 REQUIRED COMPONENTS Interpreter)
string(JOIN " " reference_emulator ${CMAKE_CROSSCOMPILING_EMULATOR})
set(reference_flags "")
if(MAILVIEW_SANITIZE)
  set(reference_flags "-fsanitize=${MAILVIEW_SANITIZE}")
endif()
foreach(group Pages Examples)
  string(TOLOWER ${group} name)
  add_test(NAME reference_${name}
           COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_SOURCE_DIR}/reference_test.py
                   --install-from ${PROJECT_BINARY_DIR}
                   --work ${CMAKE_CURRENT_BINARY_DIR}/reference_${name}
                   --libdir ${CMAKE_INSTALL_LIBDIR}
                   --cc ${CMAKE_C_COMPILER} "--cflags=${reference_flags}"
                   "--emulator=${reference_emulator}" --nm ${CMAKE_NM}
                   ${group}Test)
  set_tests_properties(reference_${name} PROPERTIES RESOURCE_LOCK package_dir)
endforeach()

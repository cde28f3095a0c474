# The command's own rules tested on its object code: each
# tests/command/<file>_test.cpp links the static library of tools/ (all of
# the command but main) and with it the shared library, as the command does.
file(GLOB command_tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/command/*_test.cpp)
foreach(source ${command_tests})
  get_filename_component(name ${source} NAME_WE)
  add_executable(command_${name} ${source})
  target_link_libraries(command_${name} PRIVATE mailview_command GTest::gtest GTest::gtest_main)
  gtest_discover_tests(command_${name} DISCOVERY_TIMEOUT 60)
endforeach()

# The committed date fixture must be what its generator makes with this
# Python (values from email.utils.parsedate_to_datetime).
find_package(Python3 COMPONENTS Interpreter QUIET)
if(Python3_Interpreter_FOUND)
  add_test(NAME date_fixture_is_current
           COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_SOURCE_DIR}/gen_date_fixture.py --check)
endif()

# The committed date fixture must be what its generator makes with this
# Python (values from email.utils.parsedate_to_datetime).
find_package(Python3 COMPONENTS Interpreter QUIET)
if(Python3_Interpreter_FOUND)
  add_test(NAME date_fixture_is_current
           COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_SOURCE_DIR}/gen_date_fixture.py --check)
endif()

# On a 32-bit target the build uses the C library's 64-bit time_t; the date
# tests run once more against the library built with the C library's default
# 32-bit time_t, the case of a C library without a 64-bit one.
if(MAILVIEW_TIME64_DEFINITIONS)
  file(GLOB_RECURSE time32_sources CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/src/*.cpp)
  add_library(mailview_time32 STATIC ${time32_sources})
  target_compile_options(mailview_time32 PRIVATE -fno-exceptions -fno-rtti)
  target_include_directories(mailview_time32 PUBLIC
    ${PROJECT_SOURCE_DIR}/include/mailview ${PROJECT_SOURCE_DIR}/include
    ${PROJECT_SOURCE_DIR}/src)
  target_link_libraries(mailview_time32 PUBLIC quorcsock velt)

  add_executable(date_test_time32 ${CMAKE_CURRENT_SOURCE_DIR}/date_test.cpp
                 ${CMAKE_CURRENT_SOURCE_DIR}/message_date_test.cpp)
  target_link_libraries(date_test_time32 PRIVATE mailview_time32 GTest::gtest GTest::gtest_main)
  target_include_directories(date_test_time32 PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})
  target_compile_definitions(date_test_time32 PRIVATE
    MAILVIEW_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
    MAILVIEW_CORPUS_DIR="${PROJECT_SOURCE_DIR}/../shared/corpus")
  # The options come after the build's definitions and take them back.
  list(TRANSFORM MAILVIEW_TIME64_DEFINITIONS REPLACE "=.*" "" OUTPUT_VARIABLE time64_macros)
  list(TRANSFORM time64_macros PREPEND -U)
  target_compile_options(mailview_time32 PRIVATE ${time64_macros})
  target_compile_options(date_test_time32 PRIVATE ${time64_macros})
  gtest_discover_tests(date_test_time32 TEST_SUFFIX .time32 DISCOVERY_TIMEOUT 60)
endif()

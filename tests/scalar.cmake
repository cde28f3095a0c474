# The decoders' plain loops, which run where the vector steps do not (other
# processors, or no SSSE3), are tested too: the modules with vector steps are
# built once more without them, and their tests run against that build.
file(GLOB_RECURSE scalar_sources CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/src/*.cpp)
add_library(mailview_scalar STATIC ${scalar_sources})
target_compile_definitions(mailview_scalar PUBLIC MAILVIEW_SCALAR_ONLY=1)
target_compile_options(mailview_scalar PRIVATE -fno-exceptions -fno-rtti)
target_include_directories(mailview_scalar PUBLIC
  ${PROJECT_SOURCE_DIR}/include/mailview ${PROJECT_SOURCE_DIR}/include
  ${PROJECT_SOURCE_DIR}/src)
target_link_libraries(mailview_scalar PUBLIC quorcsock velt)

foreach(name transfer_test utf8_test)
  add_executable(${name}_scalar ${CMAKE_CURRENT_SOURCE_DIR}/${name}.cpp)
  target_link_libraries(${name}_scalar PRIVATE mailview_scalar GTest::gtest GTest::gtest_main)
  target_include_directories(${name}_scalar PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})
  target_compile_definitions(${name}_scalar PRIVATE
    MAILVIEW_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
    MAILVIEW_CORPUS_DIR="${PROJECT_SOURCE_DIR}/../shared/corpus")
  gtest_discover_tests(${name}_scalar TEST_SUFFIX .scalar DISCOVERY_TIMEOUT 60)
endforeach()

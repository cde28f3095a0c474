# Time values: the date display converts 64-bit system times with the C
# library's time_t.  Where time_t is 32 bits by default but the C library has
# a 64-bit one on request (glibc 2.34 and later on 32-bit targets), every file
# is built with it.  Elsewhere (older glibc on 32-bit targets) time_t stays
# 32 bits and times beyond it are shown as failed conversions.  musl 1.2 and
# later, and every 64-bit target, have a 64-bit time_t anyway.  The library's
# interface carries times as int64_t, never as time_t, so callers built with
# either width use the same library.
include(CheckCXXSourceCompiles)
set(mailview_time64_probe "#include <ctime>
static_assert(sizeof(time_t) >= 8, \"32-bit time_t\");
int main() { return 0; }")
check_cxx_source_compiles("${mailview_time64_probe}" MAILVIEW_TIME_T_IS_64)
if(NOT MAILVIEW_TIME_T_IS_64)
  set(CMAKE_REQUIRED_DEFINITIONS -D_TIME_BITS=64 -D_FILE_OFFSET_BITS=64)
  check_cxx_source_compiles("${mailview_time64_probe}" MAILVIEW_TIME_BITS_64)
  unset(CMAKE_REQUIRED_DEFINITIONS)
  if(MAILVIEW_TIME_BITS_64)
    set(MAILVIEW_TIME64_DEFINITIONS _TIME_BITS=64 _FILE_OFFSET_BITS=64)
    add_compile_definitions(${MAILVIEW_TIME64_DEFINITIONS})
  endif()
endif()

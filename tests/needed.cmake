# The shared library needs the C library and the two platform libraries and
# nothing else (no C++ runtime, no libgcc_s), on every target.  Sanitizer
# builds add their runtimes, so the check is left to the plain builds.
if(NOT MAILVIEW_SANITIZE)
  if(NOT CMAKE_READELF)
    find_program(CMAKE_READELF readelf REQUIRED)
  endif()
  add_test(NAME shared_library_needs
           COMMAND ${CMAKE_COMMAND} -DLIBRARY=$<TARGET_FILE:mailview> -DREADELF=${CMAKE_READELF}
                   -P ${CMAKE_CURRENT_SOURCE_DIR}/scripts/check_needed.cmake)
endif()

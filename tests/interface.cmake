# The public headers compile as C99 (pedantic) and the records keep their
# member order.
add_executable(interface_c ${CMAKE_CURRENT_SOURCE_DIR}/c/interface_c.c)
target_link_libraries(interface_c PRIVATE mailview)
set_target_properties(interface_c PROPERTIES C_STANDARD 99 C_EXTENSIONS OFF)
target_compile_options(interface_c PRIVATE -pedantic-errors)
add_test(NAME c_interface COMMAND interface_c)

# The shared library exports the functions its public headers declare and
# nothing else.
add_test(NAME shared_library_exports
         COMMAND ${CMAKE_COMMAND} -DLIBRARY=$<TARGET_FILE:mailview>
                 "-DHEADERS=${PROJECT_SOURCE_DIR}/include/mailview/mailhdr.h;${PROJECT_SOURCE_DIR}/include/mailview/mime.h"
                 -P ${CMAKE_CURRENT_SOURCE_DIR}/scripts/check_exports.cmake)

# Section-3 man pages in every build: one page per exported function and one
# per header group, made by docs/gen_man3.py from the comments of the
# installed headers (the headers are their only source), into
# <build>/man3, and installed with the development component.
find_package(Python3 REQUIRED COMPONENTS Interpreter)

file(GLOB MAILVIEW_MAN3_HEADERS CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/include/mailview/*.h)
list(APPEND MAILVIEW_MAN3_HEADERS ${PROJECT_SOURCE_DIR}/platform/quorcsock.h
                                  ${PROJECT_SOURCE_DIR}/platform/velt.h)
set(MAILVIEW_MAN3_DIR ${PROJECT_BINARY_DIR}/man3)
set(man3_stamp ${PROJECT_BINARY_DIR}/man3.stamp)
add_custom_command(
  OUTPUT ${man3_stamp}
  COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_LIST_DIR}/gen_man3.py
          --version ${PROJECT_VERSION} --output ${MAILVIEW_MAN3_DIR} ${MAILVIEW_MAN3_HEADERS}
  COMMAND ${CMAKE_COMMAND} -E touch ${man3_stamp}
  DEPENDS ${MAILVIEW_MAN3_HEADERS} ${CMAKE_CURRENT_LIST_DIR}/gen_man3.py
  COMMENT "Man pages of the API (section 3)"
  VERBATIM)
add_custom_target(man3 ALL DEPENDS ${man3_stamp})

install(DIRECTORY ${MAILVIEW_MAN3_DIR}/ DESTINATION ${CMAKE_INSTALL_MANDIR}/man3
        COMPONENT development FILES_MATCHING PATTERN "*.3")

# Installing the library and making its Debian packages.
#
# Four install components, one Debian package each (cpack -G DEB):
#   runtime      libmailview<major>    the shared library
#   development  libmailview-dev       headers, link names, pkg-config and
#                                      CMake files
#   command      mailview              the mailview command and its man page
#   platform     mailview-host-platform  the host stand-ins of the device's
#                                      libquorcsock and libvelt
# The soname, the runtime package's name and every package version come from
# the project() version.
include(CMakePackageConfigHelpers)

if(IS_ABSOLUTE "${CMAKE_INSTALL_LIBDIR}" OR IS_ABSOLUTE "${CMAKE_INSTALL_INCLUDEDIR}")
  message(FATAL_ERROR "mailview installs with relative library and include folders")
endif()

set(MAILVIEW_RUNTIME_PACKAGE libmailview${PROJECT_VERSION_MAJOR})
set(MAILVIEW_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/mailview)
set(MAILVIEW_PC_DIR ${CMAKE_INSTALL_LIBDIR}/pkgconfig)

# The installed libraries find each other beside themselves, wherever the
# prefix is: a program's own run path does not serve its libraries' needs.
set_target_properties(mailview quorcsock velt PROPERTIES INSTALL_RPATH "$ORIGIN")

install(TARGETS mailview EXPORT mailviewTargets
        LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
                COMPONENT runtime NAMELINK_COMPONENT development)
install(TARGETS quorcsock velt EXPORT mailviewTargets
        LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
                COMPONENT platform NAMELINK_COMPONENT development)

# mailhdr.h includes quorcsock.h and velt.h from its own folder.
install(FILES
          ${PROJECT_SOURCE_DIR}/include/mailview/mailhdr.h
          ${PROJECT_SOURCE_DIR}/include/mailview/mime.h
          ${PROJECT_SOURCE_DIR}/platform/quorcsock.h
          ${PROJECT_SOURCE_DIR}/platform/velt.h
        DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/mailview COMPONENT development)

install(EXPORT mailviewTargets NAMESPACE mailview:: DESTINATION ${MAILVIEW_CMAKE_DIR}
        COMPONENT development)
configure_package_config_file(${CMAKE_CURRENT_LIST_DIR}/mailviewConfig.cmake.in
                              ${PROJECT_BINARY_DIR}/mailviewConfig.cmake
                              INSTALL_DESTINATION ${MAILVIEW_CMAKE_DIR})
write_basic_package_version_file(${PROJECT_BINARY_DIR}/mailviewConfigVersion.cmake
                                 COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/mailviewConfig.cmake
              ${PROJECT_BINARY_DIR}/mailviewConfigVersion.cmake
        DESTINATION ${MAILVIEW_CMAKE_DIR} COMPONENT development)

# The pkg-config file finds the prefix from its own place, so that it holds
# for any install prefix (cmake --install --prefix, CPack) and a moved tree.
file(RELATIVE_PATH MAILVIEW_PC_TO_PREFIX /prefix/${MAILVIEW_PC_DIR} /prefix)
string(REGEX REPLACE "/$" "" MAILVIEW_PC_TO_PREFIX "${MAILVIEW_PC_TO_PREFIX}")
configure_file(${CMAKE_CURRENT_LIST_DIR}/mailview.pc.in ${PROJECT_BINARY_DIR}/mailview.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/mailview.pc DESTINATION ${MAILVIEW_PC_DIR}
        COMPONENT development)

include(${CMAKE_CURRENT_LIST_DIR}/debian.cmake)

# Installing the library: the shared libmailview and the two platform
# libraries it links against (versioned sonames), the public headers, a
# pkg-config file and a CMake package config with the imported target
# mailview::mailview.  CPack turns the same install into a Debian package.
include(CMakePackageConfigHelpers)

set(MAILVIEW_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/mailview)

# The installed libraries find each other beside themselves, wherever the
# prefix is: a program's own run path does not serve its libraries' needs.
set_target_properties(mailview quorcsock velt PROPERTIES INSTALL_RPATH "$ORIGIN")

install(TARGETS mailview quorcsock velt
        EXPORT mailviewTargets
        LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} NAMELINK_SKIP)
# The unversioned names for linking belong with the headers.
install(TARGETS mailview quorcsock velt
        LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} NAMELINK_ONLY)

# mailhdr.h includes quorcsock.h and velt.h from its own folder.
install(FILES
          ${PROJECT_SOURCE_DIR}/include/mailview/mailhdr.h
          ${PROJECT_SOURCE_DIR}/include/mailview/mime.h
          ${PROJECT_SOURCE_DIR}/platform/quorcsock.h
          ${PROJECT_SOURCE_DIR}/platform/velt.h
        DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/mailview)

install(EXPORT mailviewTargets
        NAMESPACE mailview::
        DESTINATION ${MAILVIEW_CMAKE_DIR})
configure_package_config_file(${CMAKE_CURRENT_LIST_DIR}/mailviewConfig.cmake.in
                              ${PROJECT_BINARY_DIR}/mailviewConfig.cmake
                              INSTALL_DESTINATION ${MAILVIEW_CMAKE_DIR})
write_basic_package_version_file(${PROJECT_BINARY_DIR}/mailviewConfigVersion.cmake
                                 COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/mailviewConfig.cmake
              ${PROJECT_BINARY_DIR}/mailviewConfigVersion.cmake
        DESTINATION ${MAILVIEW_CMAKE_DIR})

# The pkg-config file finds the prefix from its own place, so that it holds
# for any install prefix (cmake --install --prefix, CPack) and a moved tree.
set(MAILVIEW_PC_DIR ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
if(IS_ABSOLUTE "${CMAKE_INSTALL_LIBDIR}" OR IS_ABSOLUTE "${CMAKE_INSTALL_INCLUDEDIR}")
  message(FATAL_ERROR "mailview installs with relative library and include folders")
endif()
file(RELATIVE_PATH MAILVIEW_PC_TO_PREFIX /prefix/${MAILVIEW_PC_DIR} /prefix)
string(REGEX REPLACE "/$" "" MAILVIEW_PC_TO_PREFIX "${MAILVIEW_PC_TO_PREFIX}")
configure_file(${CMAKE_CURRENT_LIST_DIR}/mailview.pc.in ${PROJECT_BINARY_DIR}/mailview.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/mailview.pc DESTINATION ${MAILVIEW_PC_DIR})

# Debian package of the library, its headers and the command.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME mailview)
set(CPACK_PACKAGE_VENDOR "mailview developers")
set(CPACK_PACKAGE_CONTACT "mailview developers <mailview@example.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${PROJECT_DESCRIPTION}: library and mailview command")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION mail)
find_program(MAILVIEW_DPKG_SHLIBDEPS dpkg-shlibdeps)
if(MAILVIEW_DPKG_SHLIBDEPS)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
else()
  set(CPACK_DEBIAN_PACKAGE_DEPENDS "libc6, libstdc++6, libgcc-s1")
endif()
include(${CMAKE_CURRENT_LIST_DIR}/deb_cross.cmake)
include(CPack)

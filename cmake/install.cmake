# Installing the library.
#
# Four install components, which the Debian packages (debian/) follow:
#   runtime      the shared library (libmailview<major>)
#   development  headers, link names, pkg-config and CMake files, the
#                reference (libmailview-dev, the HTML in libmailview-doc)
#   command      the mailview command and its man page (mailview)
#   platform     the host stand-ins of the device's libquorcsock and libvelt
#                (mailview-host-platform)
# The soname comes from the project() version, which the newest entry of
# debian/changelog must carry as its upstream version.
include(CMakePackageConfigHelpers)

if(EXISTS ${PROJECT_SOURCE_DIR}/debian/changelog)
  file(STRINGS ${PROJECT_SOURCE_DIR}/debian/changelog mailview_changelog_top LIMIT_COUNT 1)
  if(NOT mailview_changelog_top MATCHES "^mailview \\(${PROJECT_VERSION}-[^)]+\\) ")
    message(FATAL_ERROR "debian/changelog begins with \"${mailview_changelog_top}\", "
                        "not with an entry for version ${PROJECT_VERSION}")
  endif()
endif()

if(IS_ABSOLUTE "${CMAKE_INSTALL_LIBDIR}" OR IS_ABSOLUTE "${CMAKE_INSTALL_INCLUDEDIR}")
  message(FATAL_ERROR "mailview installs with relative library and include folders")
endif()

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

# The pkg-config file: everything but its prefix now, the prefix when it is
# installed (cmake/install_pc.cmake), which is the first one known for sure
# (cmake --install --prefix).
file(RELATIVE_PATH MAILVIEW_PC_TO_PREFIX /prefix/${MAILVIEW_PC_DIR} /prefix)
string(REGEX REPLACE "/$" "" MAILVIEW_PC_TO_PREFIX "${MAILVIEW_PC_TO_PREFIX}")
set(MAILVIEW_PC_PREFIX @MAILVIEW_PC_PREFIX@)
configure_file(${CMAKE_CURRENT_LIST_DIR}/mailview.pc.in ${PROJECT_BINARY_DIR}/mailview.pc.in @ONLY)
install(CODE "set(mailview_pc_template [[${PROJECT_BINARY_DIR}/mailview.pc.in]])
set(mailview_pc_dir [[${MAILVIEW_PC_DIR}]])
set(mailview_pc_to_prefix [[${MAILVIEW_PC_TO_PREFIX}]])"
        COMPONENT development)
install(SCRIPT ${CMAKE_CURRENT_LIST_DIR}/install_pc.cmake COMPONENT development)

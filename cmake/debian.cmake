# Debian packages of the four install components, laid out as Debian ships a
# library: the runtime package named for the soname, a -dev package, the
# command's package, and the host stand-ins of the platform libraries in a
# package of their own.  Binaries are stripped; the library packages carry
# shlibs files and an ldconfig trigger.  (CPack 3.25 writes the md5sums of
# -dbgsym packages with the staging folder's absolute paths, which lintian
# rejects, so there are none.)
# cmake/debian_finish.cmake compresses the changelogs and man pages and adds
# the lintian overrides (packaging/<package>.lintian-overrides) in CPack's
# staging folders, as Debian's own tools do when they build a package.

set(MAILVIEW_PACKAGING_DIR ${PROJECT_SOURCE_DIR}/packaging)

# The changelog's newest entry names the version being packaged.
file(STRINGS ${MAILVIEW_PACKAGING_DIR}/changelog MAILVIEW_CHANGELOG_TOP LIMIT_COUNT 1)
if(NOT MAILVIEW_CHANGELOG_TOP MATCHES "^mailview \\(${PROJECT_VERSION}\\) ")
  message(FATAL_ERROR "packaging/changelog begins with \"${MAILVIEW_CHANGELOG_TOP}\", "
                      "not with an entry for version ${PROJECT_VERSION}")
endif()

set(MAILVIEW_COMPONENT_PACKAGES
    runtime ${MAILVIEW_RUNTIME_PACKAGE}
    development libmailview-dev
    command mailview
    platform mailview-host-platform)
set(components "")
while(MAILVIEW_COMPONENT_PACKAGES)
  list(POP_FRONT MAILVIEW_COMPONENT_PACKAGES component package)
  list(APPEND components ${component})
  string(TOUPPER ${component} upper)
  set(CPACK_DEBIAN_${upper}_PACKAGE_NAME ${package})
  install(FILES ${MAILVIEW_PACKAGING_DIR}/copyright ${MAILVIEW_PACKAGING_DIR}/changelog
          DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/${package} COMPONENT ${component})
endwhile()

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME mailview)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "mailview developers")
set(CPACK_PACKAGE_CONTACT "mailview developers <mailview@example.org>")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
# Each package's description below begins with its own synopsis line.
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "")
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL ${components})
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS_POLICY ">=")
set(CPACK_PRE_BUILD_SCRIPTS ${CMAKE_CURRENT_LIST_DIR}/debian_finish.cmake)
set(CPACK_MAILVIEW_PACKAGING_DIR ${MAILVIEW_PACKAGING_DIR})

# A cross build names the target's Debian architecture (armhf, arm64, mips,
# mipsel) in MAILVIEW_DEB_ARCH; the host's own is dpkg's.
if(MAILVIEW_DEB_ARCH)
  set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE ${MAILVIEW_DEB_ARCH})
endif()

# dpkg-shlibdeps names the C and C++ runtime packages the binaries need; it
# finds the package's own libraries in the build tree.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
get_target_property(mailview_dir mailview BINARY_DIR)
get_target_property(platform_dir quorcsock BINARY_DIR)
list(APPEND CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS ${mailview_dir} ${platform_dir})
include(${CMAKE_CURRENT_LIST_DIR}/deb_cross.cmake)

# On the device the platform libraries are the platform's own, on a host the
# stand-ins: the library and its -dev package take either, the stand-ins'
# package or one that provides mailview-platform.  Between mailview's own
# packages the version must match exactly where headers and link names meet
# the library, and be at least the same otherwise.
set(platform_dep "mailview-host-platform (>= ${PROJECT_VERSION}) | mailview-platform")
set(CPACK_DEBIAN_RUNTIME_PACKAGE_DEPENDS "${platform_dep}")
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_DEPENDS
    "${MAILVIEW_RUNTIME_PACKAGE} (= ${PROJECT_VERSION}), ${platform_dep}")
set(CPACK_DEBIAN_COMMAND_PACKAGE_DEPENDS "${MAILVIEW_RUNTIME_PACKAGE} (>= ${PROJECT_VERSION})")
set(CPACK_DEBIAN_PLATFORM_PACKAGE_PROVIDES mailview-platform)

set(CPACK_DEBIAN_RUNTIME_PACKAGE_SECTION libs)
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_SECTION libdevel)
set(CPACK_DEBIAN_COMMAND_PACKAGE_SECTION mail)
set(CPACK_DEBIAN_PLATFORM_PACKAGE_SECTION libs)
# Control files go into the packages with their own permissions, whatever
# the checkout's umask gave the source.
configure_file(${MAILVIEW_PACKAGING_DIR}/triggers ${PROJECT_BINARY_DIR}/debian/triggers COPYONLY
               FILE_PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
foreach(component runtime platform)
  string(TOUPPER ${component} upper)
  set(CPACK_DEBIAN_${upper}_PACKAGE_CONTROL_EXTRA ${PROJECT_BINARY_DIR}/debian/triggers)
endforeach()

set(CPACK_DEBIAN_RUNTIME_DESCRIPTION "mail header store and body decoder for small devices
mailview keeps the header of a mail message as a header object, turns mail
dates into compact mail times and German display texts, and decodes encoded
words, multipart bodies, quoted-printable, base64, sixteen charsets and HTML
into displayable UTF-8.
.
This package holds the shared library that programs link against.")
set(CPACK_DEBIAN_DEVELOPMENT_DESCRIPTION "mail header store and body decoder for small devices - development files
mailview keeps the header of a mail message as a header object, turns mail
dates into compact mail times and German display texts, and decodes mail
bodies into displayable UTF-8.
.
This package holds the C headers, the link names, the pkg-config file
(mailview) and the CMake package (find_package(mailview), target
mailview::mailview).")
set(CPACK_DEBIAN_COMMAND_DESCRIPTION "show mail messages as a small network device shows them
mailview shows each message of a message file, an mbox file or a Maildir
folder with its decoded From, To, Cc and Subject, its date in German display
form and its body as displayable text; it can also list a mailbox one line
per message and write JSON for scripts.")
set(CPACK_DEBIAN_PLATFORM_DESCRIPTION "host stand-ins of the device platform libraries for mailview
The mailview library links against two platform libraries of the device it
is made for, libquorcsock (allocator, string lists, output buffers, mail
addresses, patterns) and libvelt (device environment).  This package holds
stand-ins of both that let mailview and its callers run on an ordinary host.
.
They are not the device's libraries: a device image leaves this package out
and takes the platform's own libquorcsock.so.1 and libvelt.so.1.")

include(CPack)

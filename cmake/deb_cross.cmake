# Dependencies of the Debian packages of a cross build: dpkg-shlibdeps also
# searches the cross toolchain's libraries of the target
# (MAILVIEW_TARGET_ROOT/lib) and runs through cmake/deb_cross_cpack.cmake,
# which names what it finds as the target's packages.  Included by
# debian.cmake before CPack; does nothing in a host build.
if(CMAKE_CROSSCOMPILING AND MAILVIEW_DEB_ARCH)
  list(APPEND CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS ${MAILVIEW_TARGET_ROOT}/lib)
  set(CPACK_PROJECT_CONFIG_FILE ${CMAKE_CURRENT_LIST_DIR}/deb_cross_cpack.cmake)
endif()

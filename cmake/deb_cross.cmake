# Debian packages of a cross build: the target's architecture, named by the
# toolchain file, and dependencies that dpkg-shlibdeps finds among the cross
# toolchain's libraries of the target (MAILVIEW_TARGET_ROOT/lib).  Included
# before CPack; does nothing in a host build.
if(CMAKE_CROSSCOMPILING AND MAILVIEW_DEB_ARCH)
  set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE ${MAILVIEW_DEB_ARCH})
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  list(APPEND CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS ${MAILVIEW_TARGET_ROOT}/lib)
  set(CPACK_PROJECT_CONFIG_FILE ${CMAKE_CURRENT_LIST_DIR}/deb_cross_cpack.cmake)
endif()

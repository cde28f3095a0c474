# Read by CPack in a cross build (CPACK_PROJECT_CONFIG_FILE): the packages'
# dependencies come from dpkg-shlibdeps through cmake/dpkg-shlibdeps-cross,
# which names them as the target's packages.
set(SHLIBDEPS_EXECUTABLE ${CMAKE_CURRENT_LIST_DIR}/dpkg-shlibdeps-cross)
set(ENV{MAILVIEW_DEB_ARCH} ${CPACK_DEBIAN_PACKAGE_ARCHITECTURE})

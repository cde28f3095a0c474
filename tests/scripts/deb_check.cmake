# Makes the Debian packages with CPack, checks what each one holds, unpacks
# them all into a scratch root and builds examples/installed against that
# root; the example programs and the packaged command must run from it.
#   cmake -DBUILD_DIR=... -DSOURCE_DIR=... -DWORK_DIR=... -DLIBDIR=...
#         -DVERSION=... -DSOVERSION=... -DC_COMPILER=... -DDPKG_DEB=...
#         -P deb_check.cmake
# The packages stay in WORK_DIR/packages for the lintian check.
include(${CMAKE_CURRENT_LIST_DIR}/example_check.cmake)
file(REMOVE_RECURSE ${WORK_DIR})
file(MAKE_DIRECTORY ${WORK_DIR}/packages)
run(cpack -G DEB -B ${WORK_DIR}/packages --config ${BUILD_DIR}/CPackConfig.cmake)
file(REMOVE_RECURSE ${WORK_DIR}/packages/_CPack_Packages)

set(lib usr/${LIBDIR})
set(runtime_files ${lib}/libmailview.so.${SOVERSION} ${lib}/libmailview.so.${VERSION}
                  usr/share/doc/libmailview${SOVERSION}/copyright)
set(development_files usr/include/mailview/mailhdr.h usr/include/mailview/mime.h
                      usr/include/mailview/quorcsock.h usr/include/mailview/velt.h
                      ${lib}/libmailview.so ${lib}/libquorcsock.so ${lib}/libvelt.so
                      ${lib}/pkgconfig/mailview.pc ${lib}/cmake/mailview/mailviewConfig.cmake
                      usr/share/doc/libmailview-dev/changelog.gz)
set(command_files usr/bin/mailview usr/share/doc/mailview/copyright)
if(EXISTS ${SOURCE_DIR}/tools/mailview.1)
  list(APPEND command_files usr/share/man/man1/mailview.1.gz)
endif()
set(platform_files ${lib}/libquorcsock.so.1 ${lib}/libvelt.so.1
                   usr/share/doc/mailview-host-platform/copyright)

# Every file installed belongs to one of the packaged components: one
# installed without a component would be left out of every package.
run(${CMAKE_COMMAND} --install ${BUILD_DIR} --component Unspecified --prefix ${WORK_DIR}/unpackaged)
file(GLOB_RECURSE unpackaged ${WORK_DIR}/unpackaged/*)
if(unpackaged)
  message(FATAL_ERROR "installed but in no package (install() without COMPONENT):\n${unpackaged}")
endif()

set(package_runtime libmailview${SOVERSION})
set(package_development libmailview-dev)
set(package_command mailview)
set(package_platform mailview-host-platform)
set(components runtime development command platform)
set(root ${WORK_DIR}/root)
foreach(component ${components})
  file(GLOB deb ${WORK_DIR}/packages/${package_${component}}_${VERSION}_*.deb)
  if(NOT deb)
    message(FATAL_ERROR "no package ${package_${component}} ${VERSION} in ${WORK_DIR}/packages")
  endif()
  run(${DPKG_DEB} -c ${deb})
  set(listing_${component} "${run_output}")
  run(${DPKG_DEB} -x ${deb} ${root})
endforeach()
file(GLOB all ${WORK_DIR}/packages/*.deb)
list(LENGTH all count)
if(NOT count EQUAL 4)
  message(FATAL_ERROR "expected four packages, found: ${all}")
endif()

# Each package holds its own files and none of the others'.
foreach(component ${components})
  foreach(owner ${components})
    foreach(path ${${owner}_files})
      if(listing_${component} MATCHES " \\./${path}( |\n)")
        set(found ON)
      else()
        set(found OFF)
      endif()
      if(owner STREQUAL component AND NOT found)
        message(FATAL_ERROR "${package_${component}} lacks ${path}:\n${listing_${component}}")
      elseif(NOT owner STREQUAL component AND found)
        message(FATAL_ERROR "${package_${component}} holds ${path}, which is ${package_${owner}}'s")
      endif()
    endforeach()
  endforeach()
endforeach()

# Installed in / the libraries would be in the system's library folder;
# LD_LIBRARY_PATH stands in for it in the scratch root.
set(run_env LD_LIBRARY_PATH=${root}/${lib})
check_installed_example(${root}/usr ${LIBDIR} ${WORK_DIR} RUN_ENV ${run_env})
expect_sender("packaged mailview" ${run_env} ${root}/usr/bin/mailview)

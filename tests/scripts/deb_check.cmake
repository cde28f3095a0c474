# Checks the Debian packages that dpkg-buildpackage made (.ci/run): each
# package holds its own files and none of the others', and, unpacked
# together into a scratch root, examples/installed builds against them and
# the packaged command runs.
#   cmake -DPACKAGE_DIR=... -DSOURCE_DIR=... -DWORK_DIR=... -DLIBDIR=...
#         -DC_COMPILER=... -DDPKG_DEB=... -P deb_check.cmake
include(${CMAKE_CURRENT_LIST_DIR}/example_check.cmake)
file(REMOVE_RECURSE ${WORK_DIR})

set(lib usr/${LIBDIR})
set(packages libmailview1 libmailview-dev libmailview-doc mailview mailview-host-platform)
set(libmailview1_files ${lib}/libmailview.so.1 usr/share/doc/libmailview1/copyright)
set(libmailview-dev_files usr/include/mailview/mailhdr.h usr/include/mailview/mime.h
                          usr/include/mailview/quorcsock.h usr/include/mailview/velt.h
                          ${lib}/libmailview.so ${lib}/libquorcsock.so ${lib}/libvelt.so
                          ${lib}/pkgconfig/mailview.pc ${lib}/cmake/mailview/mailviewConfig.cmake
                          usr/share/man/man3/mime_decode_body.3.gz)
set(libmailview-doc_files usr/share/doc/libmailview-doc/html/index.html)
set(mailview_files usr/bin/mailview usr/share/man/man1/mailview.1.gz)
set(mailview-host-platform_files ${lib}/libquorcsock.so.1 ${lib}/libvelt.so.1)

set(root ${WORK_DIR}/root)
file(MAKE_DIRECTORY ${root})
foreach(package ${packages})
  file(GLOB deb ${PACKAGE_DIR}/${package}_*.deb)
  if(NOT deb)
    message(FATAL_ERROR "no package ${package} in ${PACKAGE_DIR}")
  endif()
  run(${DPKG_DEB} -c ${deb})
  set(listing_${package} "${run_output}")
  run(${DPKG_DEB} -x ${deb} ${root})
endforeach()

foreach(package ${packages})
  foreach(owner ${packages})
    foreach(path ${${owner}_files})
      if(listing_${package} MATCHES " \\./${path}( |\n)")
        set(found ON)
      else()
        set(found OFF)
      endif()
      if(owner STREQUAL package AND NOT found)
        message(FATAL_ERROR "${package} lacks ${path}:\n${listing_${package}}")
      elseif(NOT owner STREQUAL package AND found)
        message(FATAL_ERROR "${package} holds ${path}, which is ${owner}'s")
      endif()
    endforeach()
  endforeach()
endforeach()

# Installed in / the libraries would be in the system's library folder;
# LD_LIBRARY_PATH stands in for it in the scratch root, and the pkg-config
# file's /usr is the root's.
set(run_env LD_LIBRARY_PATH=${root}/${lib})
check_installed_example(${root}/usr ${LIBDIR} ${WORK_DIR} RUN_ENV ${run_env}
                        PC_PREFIX ${root}/usr)
expect_sender("packaged mailview" ${run_env} ${root}/usr/bin/mailview)

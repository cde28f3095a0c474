# CPack pre-build script: finishes each component's staging folder the way
# Debian's packaging tools finish a package's tree: changelogs and man pages
# compressed with gzip -9n (no name, no time stamp, so the packages are
# reproducible), and the package's lintian overrides put in place.
find_program(GZIP gzip REQUIRED)
file(GLOB stagings LIST_DIRECTORIES true ${CPACK_TEMPORARY_DIRECTORY}/*)
foreach(staging ${stagings})
  set(share ${staging}${CPACK_PACKAGING_INSTALL_PREFIX}/share)
  file(GLOB_RECURSE uncompressed ${share}/man/* ${share}/doc/*/changelog)
  list(FILTER uncompressed EXCLUDE REGEX "\\.gz$")
  foreach(file ${uncompressed})
    execute_process(COMMAND ${GZIP} -9nf ${file} RESULT_VARIABLE status)
    if(NOT status EQUAL 0)
      message(FATAL_ERROR "gzip failed on ${file}")
    endif()
  endforeach()
  file(GLOB docs LIST_DIRECTORIES true RELATIVE ${share}/doc ${share}/doc/*)
  foreach(package ${docs})
    set(overrides ${CPACK_MAILVIEW_PACKAGING_DIR}/${package}.lintian-overrides)
    if(EXISTS ${overrides})
      configure_file(${overrides} ${share}/lintian/overrides/${package} COPYONLY
                     FILE_PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
    endif()
  endforeach()
endforeach()

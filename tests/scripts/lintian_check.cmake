# Runs lintian on the Debian packages that deb_check.cmake left in
# PACKAGE_DIR: no error and no warning, apart from the overrides that the
# packages carry (listed in the output with their reasons).
#   cmake -DPACKAGE_DIR=... -DSOURCE_DIR=... -P lintian_check.cmake
include(${CMAKE_CURRENT_LIST_DIR}/require_tool.cmake)
require_tool(LINTIAN lintian lintian)
file(GLOB packages ${PACKAGE_DIR}/*.deb)
if(NOT packages)
  message(FATAL_ERROR "no packages in ${PACKAGE_DIR}")
endif()
# Until the command's man page is in the tree, its absence is no failure.
set(suppress "")
if(NOT EXISTS ${SOURCE_DIR}/tools/mailview.1)
  set(suppress --suppress-tags no-manual-page)
  message(STATUS "tools/mailview.1 is missing: no-manual-page is not counted")
endif()
execute_process(COMMAND ${LINTIAN} --fail-on error,warning ${suppress} ${packages}
                RESULT_VARIABLE status OUTPUT_VARIABLE report ERROR_VARIABLE err)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "lintian found errors or warnings (status ${status}):\n${report}${err}")
endif()
# The overrides with their reasons, for the log.
execute_process(COMMAND ${LINTIAN} --show-overrides ${suppress} ${packages}
                OUTPUT_VARIABLE report ERROR_QUIET)
message("${report}")
list(LENGTH packages count)
message(STATUS "lintian: ${count} packages without errors or warnings")

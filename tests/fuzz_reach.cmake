# Every function of the exported interface is called by some fuzz target.
add_test(NAME fuzz_targets_reach_the_interface
         COMMAND ${CMAKE_COMMAND} -DSOURCE_DIR=${PROJECT_SOURCE_DIR}
                 -P ${CMAKE_CURRENT_SOURCE_DIR}/scripts/check_fuzz_reach.cmake)

# The mailview command driven as a process: exit codes, error lines, golden
# output of the example messages, JSON read back by Python's json module,
# mailboxes, and (when the corpus is there) every real message.
# The host's Python runs the script (a path, not the imported target, which a
# cross build would run through the emulator); in a cross build the script
# runs the command through a wrapper that starts it under the emulator.
find_package(Python3 REQUIRED COMPONENTS Interpreter)
set(mailview_tool_command $<TARGET_FILE:mailview_tool>)
if(CMAKE_CROSSCOMPILING_EMULATOR)
  string(JOIN " " emulator ${CMAKE_CROSSCOMPILING_EMULATOR})
  set(mailview_tool_command ${CMAKE_CURRENT_BINARY_DIR}/mailview-emulated)
  file(GENERATE OUTPUT ${mailview_tool_command}
       CONTENT "#!/bin/sh\nexec ${emulator} $<TARGET_FILE:mailview_tool> \"$@\"\n"
       FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE
                        WORLD_READ WORLD_EXECUTE)
endif()
foreach(group Golden Json Errors Mailboxes Options Corpus)
  string(TOLOWER ${group} name)
  add_test(NAME tool_${name}
           COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_SOURCE_DIR}/tool_test.py ${group}Test)
  set_tests_properties(tool_${name} PROPERTIES
    ENVIRONMENT "MAILVIEW_TOOL=${mailview_tool_command};MAILVIEW_SOURCE_DIR=${PROJECT_SOURCE_DIR};MAILVIEW_CORPUS_DIR=${PROJECT_SOURCE_DIR}/../shared/corpus"
    SKIP_RETURN_CODE 77)
endforeach()

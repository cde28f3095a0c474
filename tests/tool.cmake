# The mailview command driven as a process: exit codes, error lines, golden
# output of the example messages, JSON read back by Python's json module,
# mailboxes, and (when the corpus is there) every real message.
find_package(Python3 REQUIRED COMPONENTS Interpreter)
foreach(group Golden Json Errors Mailboxes Options Corpus)
  string(TOLOWER ${group} name)
  add_test(NAME tool_${name}
           COMMAND Python3::Interpreter ${CMAKE_CURRENT_SOURCE_DIR}/tool_test.py ${group}Test)
  set_tests_properties(tool_${name} PROPERTIES
    ENVIRONMENT "MAILVIEW_TOOL=$<TARGET_FILE:mailview_tool>;MAILVIEW_SOURCE_DIR=${PROJECT_SOURCE_DIR};MAILVIEW_CORPUS_DIR=${PROJECT_SOURCE_DIR}/../shared/corpus"
    SKIP_RETURN_CODE 77)
endforeach()

# The mailview command driven as a process: exit codes, error lines, golden
# output of the example messages, safe output through pipes and terminals,
# mailbox rules, size limits, --match, the pager, the man page, JSON read
# back by Python's json module, and (when the corpus is there) every real
# message.  The command to run is an argument of the script.
find_package(Python3 REQUIRED COMPONENTS Interpreter)
foreach(group Golden Json Errors Mailboxes Options Corpus SafeOutput Limits MboxRules
        MailboxErrors Match RawBody Pager Numbering ManPage OptionParsing Parallel)
  string(TOLOWER ${group} name)
  add_test(NAME tool_${name}
           COMMAND Python3::Interpreter ${CMAKE_CURRENT_SOURCE_DIR}/tool_test.py
                   --tool $<TARGET_FILE:mailview_tool> ${group}Test)
  set_tests_properties(tool_${name} PROPERTIES
    ENVIRONMENT "MAILVIEW_SOURCE_DIR=${PROJECT_SOURCE_DIR};MAILVIEW_BUILD_DIR=${PROJECT_BINARY_DIR};MAILVIEW_CORPUS_DIR=${PROJECT_SOURCE_DIR}/../shared/corpus"
    SKIP_RETURN_CODE 77)
endforeach()

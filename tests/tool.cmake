# The mailview command driven as a process: exit codes, error lines, golden
# output of the example messages, safe output through pipes and terminals,
# mailbox rules, size limits, --match, the pager, the man page, JSON read
# back by Python's json module, and (when the corpus is there) every real
# message.  tests/tool/run.py runs the classes of tests/tool/test_*.py (one
# file per concern); the command to run is an argument of the script.
# The host's Python runs the script (a path, not the imported target, which a
# cross build would run through the emulator); a cross build names the
# command with the emulator in front.
find_package(Python3 REQUIRED COMPONENTS Interpreter)
string(JOIN " " mailview_tool_command ${CMAKE_CROSSCOMPILING_EMULATOR} $<TARGET_FILE:mailview_tool>)
foreach(group Golden Json Errors Mailboxes Options Corpus SafeOutput Limits MboxRules
        MailboxErrors Match RawBody Pager Numbering ManPage OptionParsing Parallel
        Parts PartsCorpus JsonFields Extract ExtractAll Selection MaildirPlus DateIso
        WriteErrors ChangingFile PagerFailure)
  string(TOLOWER ${group} name)
  add_test(NAME tool_${name}
           COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_SOURCE_DIR}/tool/run.py
                   --tool "${mailview_tool_command}" ${group}Test)
  set_tests_properties(tool_${name} PROPERTIES
    ENVIRONMENT "MAILVIEW_SOURCE_DIR=${PROJECT_SOURCE_DIR};MAILVIEW_BUILD_DIR=${PROJECT_BINARY_DIR};MAILVIEW_CORPUS_DIR=${PROJECT_SOURCE_DIR}/../shared/corpus"
    SKIP_RETURN_CODE 77)
endforeach()

# The system-call fault sweep preloads a library of its own into the command:
# on the host only, not through an emulator or valgrind (they would load it
# into themselves) and not under a sanitizer, whose runtime must be the first
# library loaded.
if(NOT CMAKE_CROSSCOMPILING AND NOT CMAKE_CROSSCOMPILING_EMULATOR AND NOT MAILVIEW_SANITIZE)
  add_library(syscall_fault MODULE support/syscall_fault.c)
  set_target_properties(syscall_fault PROPERTIES C_STANDARD 11 C_VISIBILITY_PRESET default)
  target_link_libraries(syscall_fault PRIVATE ${CMAKE_DL_LIBS})
  add_test(NAME tool_faultsweep
           COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_SOURCE_DIR}/tool/run.py
                   --tool "${mailview_tool_command}" FaultSweepTest)
  set_tests_properties(tool_faultsweep PROPERTIES
    ENVIRONMENT "MAILVIEW_SOURCE_DIR=${PROJECT_SOURCE_DIR};MAILVIEW_FAULT_SHIM=$<TARGET_FILE:syscall_fault>"
    SKIP_RETURN_CODE 77 TIMEOUT 600)
endif()

# The part that mime_decode_body_outcome names, against the part that
# Python's email package finds at the same place, over the corpus
# (tests/body_outcome_reference.py).  Python loads the library through
# ctypes, so only a build for the host without sanitizers (whose runtime
# would have to be loaded first) runs it.
if(NOT CMAKE_CROSSCOMPILING AND NOT MAILVIEW_SANITIZE)
  find_package(Python3 REQUIRED COMPONENTS Interpreter)
  add_test(NAME body_outcome_reference
           COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_SOURCE_DIR}/body_outcome_reference.py
                   $<TARGET_FILE:mailview> $<TARGET_FILE:quorcsock>
                   ${PROJECT_SOURCE_DIR}/../shared/corpus)
  set_tests_properties(body_outcome_reference PROPERTIES SKIP_RETURN_CODE 77)
endif()

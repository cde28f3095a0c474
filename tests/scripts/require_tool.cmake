# require_tool(VAR TOOL PACKAGE): finds TOOL for a check script.  Without it
# the check fails under CI (whose script installs PACKAGE) and elsewhere ends
# the script with a "SKIP:" line, which the test reads as skipped.  A macro,
# so that its return() ends the calling script.
macro(require_tool var tool package)
  find_program(${var} ${tool})
  if(NOT ${var})
    if(DEFINED ENV{CI})
      message(FATAL_ERROR "${tool} not found (apt-get install -y ${package})")
    endif()
    message("SKIP: ${tool} not found (apt-get install -y ${package})")
    return()
  endif()
endmacro()

# mailview_declared_functions(<out> <header>...): the names of the functions
# that the given headers declare with their export attribute (MAILVIEW_API,
# QUORCSOCK_API or VELT_API), in header order.
function(mailview_declared_functions out)
  set(names)
  foreach(header ${ARGN})
    file(READ ${header} text)
    # Comments and preprocessor lines may name functions too; only
    # declarations count.
    string(REGEX REPLACE "/\\*([^*]|\\*+[^*/])*\\*+/" "" text "${text}")
    string(REGEX REPLACE "(^|\n)[ \t]*#[^\n]*" "\\1" text "${text}")
    string(REGEX REPLACE "[ \t\r\n]+" " " text "${text}")
    string(REGEX MATCHALL "(MAILVIEW|QUORCSOCK|VELT)_API [^;(]*[ *][A-Za-z_][A-Za-z_0-9]* ?\\("
           declarations "${text}")
    foreach(declaration ${declarations})
      string(REGEX REPLACE "^.*[ *]([A-Za-z_][A-Za-z_0-9]*) ?\\($" "\\1" name "${declaration}")
      list(APPEND names ${name})
    endforeach()
  endforeach()
  set(${out} ${names} PARENT_SCOPE)
endfunction()

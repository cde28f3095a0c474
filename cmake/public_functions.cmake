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
    mailview_names_of_declarations(found ${declarations})
    list(APPEND names ${found})
  endforeach()
  set(${out} ${names} PARENT_SCOPE)
endfunction()

# mailview_functions_with_examples(<out> <header>...): the names of the
# functions whose comment holds an example (@code).
function(mailview_functions_with_examples out)
  set(names)
  foreach(header ${ARGN})
    file(READ ${header} text)
    # Semicolons would split the matches (CMake lists); a declaration ends
    # at its "(" here anyway.
    string(REPLACE ";" "" text "${text}")
    string(REGEX MATCHALL "@code([^*]|\\*+[^*/])*\\*+/[^(]*[ *][A-Za-z_][A-Za-z_0-9]* ?\\("
           commented "${text}")
    mailview_names_of_declarations(found ${commented})
    list(APPEND names ${found})
  endforeach()
  set(${out} ${names} PARENT_SCOPE)
endfunction()

# mailview_names_of_declarations(<out> <text>...): the function name that
# ends each text ("... name(").
function(mailview_names_of_declarations out)
  set(names)
  foreach(declaration ${ARGN})
    string(REGEX REPLACE "^.*[ *]([A-Za-z_][A-Za-z_0-9]*) ?\\($" "\\1" name "${declaration}")
    list(APPEND names ${name})
  endforeach()
  set(${out} ${names} PARENT_SCOPE)
endfunction()

# Checks the HTML reference: every function that the documented headers
# declare has its detailed entry, and the entry of every function whose
# comment holds an example shows it as a code fragment.
cmake_minimum_required(VERSION 3.20)
include(${CMAKE_CURRENT_LIST_DIR}/../cmake/public_functions.cmake)

mailview_declared_functions(functions ${HEADERS})
file(GLOB html_pages ${DOCS}/html/*.html)
set(html "")
foreach(page ${html_pages})
  file(READ ${page} text)
  string(APPEND html "${text}")
endforeach()

mailview_functions_with_examples(with_examples ${HEADERS})

# Doxygen titles each detailed entry "<name>()" in an h2 element; the
# entry runs to the next title.
set(missing)
foreach(name ${functions})
  if(NOT html MATCHES "<a class=\"el\" href=\"[^\"]*\">${name}</a> \\(")
    list(APPEND missing "${name} (HTML)")
  endif()
  if(name IN_LIST with_examples)
    string(FIND "${html}" "</span>${name}()</h2>" at)
    set(entry "")
    if(at GREATER -1)
      string(SUBSTRING "${html}" ${at} -1 entry)
      string(FIND "${entry}" "<h2 class=\"memtitle\">" next)
      string(SUBSTRING "${entry}" 0 ${next} entry)
    endif()
    string(FIND "${entry}" "class=\"fragment\"" fragment)
    if(fragment EQUAL -1)
      list(APPEND missing "${name} (HTML example)")
    endif()
  endif()
endforeach()
if(missing)
  list(JOIN missing ", " missing)
  message(FATAL_ERROR "API reference lacks: ${missing}")
endif()
list(LENGTH functions count)
list(LENGTH with_examples examples)
message(STATUS "HTML API reference: ${count} functions, ${examples} of them with an example")

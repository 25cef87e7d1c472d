# Renders the manual page PAGE with mandoc (MANDOC) as plain text (TEXT: the
# bold and underlined letters of the terminal form made plain) and as HTML
# (HTML). A warning of mandoc fails the build.
#   cmake -DMANDOC=... -DPAGE=... -DTEXT=... -DHTML=... -P render_page.cmake
foreach(form ascii html)
  execute_process(COMMAND ${MANDOC} -man -Wwarning -T${form} ${PAGE}
    OUTPUT_VARIABLE out ERROR_VARIABLE err RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "mandoc -T${form} ${PAGE}:\n${err}")
  endif()
  if(form STREQUAL ascii)
    # A letter struck over itself is bold, over an underscore underlined.
    string(ASCII 8 backspace)
    string(REGEX REPLACE ".${backspace}" "" out "${out}")
    file(WRITE ${TEXT} "${out}")
  else()
    file(WRITE ${HTML} "${out}")
  endif()
endforeach()

# The installed tree of the programs in TALVERN_PROGRAMS, in one of two layouts:
#
# - the usual one: the programs in bin/, their manual pages in share/man/man1/,
#   the README, the licence, the user's guide and the developer's notes (doc/) and the example model run
#   (examples/model/) in share/doc/talvern-post/;
# - the Windows folder (TALVERN_WINDOWS_FOLDER, the default of a Windows
#   build): everything in the one folder talvern-post-windows/ under the
#   prefix, the programs and the documents at its top, the manual pages as
#   plain text and HTML in man/ (PROGRAM.txt, PROGRAM.html), made at build time
#   by mandoc from the same roff sources.
#
# The manual pages name the installed documents: their EXAMPLE and SEE ALSO
# hold @TALVERN_DOCDIR@, written in at configure time, so the prefix is the
# one given when configuring (CMAKE_INSTALL_PREFIX).

if(WIN32)
  set(windows_folder_default ON)
else()
  set(windows_folder_default OFF)
endif()
option(TALVERN_WINDOWS_FOLDER
  "Install as the Windows folder talvern-post-windows/: the programs, the documents and the manual pages as text and HTML"
  ${windows_folder_default})

set(CMAKE_INSTALL_DOCDIR share/doc/talvern-post CACHE PATH "Documentation (README, licence, user's guide, example)")
include(GNUInstallDirs)

if(TALVERN_WINDOWS_FOLDER)
  set(TALVERN_FOLDER talvern-post-windows)
  set(bin_dir ${TALVERN_FOLDER})
  set(doc_dir ${TALVERN_FOLDER})
  # Wherever the user puts the folder: the pages name it as it is handed out.
  set(TALVERN_DOCDIR ${TALVERN_FOLDER})
else()
  set(bin_dir ${CMAKE_INSTALL_BINDIR})
  set(doc_dir ${CMAKE_INSTALL_DOCDIR})
  set(TALVERN_DOCDIR ${CMAKE_INSTALL_FULL_DOCDIR})
endif()

install(TARGETS ${TALVERN_PROGRAMS} RUNTIME DESTINATION ${bin_dir})
# The same relative places as in the sources, so that the README's links hold.
install(FILES ${CMAKE_SOURCE_DIR}/README.md ${CMAKE_SOURCE_DIR}/LICENSE DESTINATION ${doc_dir})
install(FILES ${CMAKE_SOURCE_DIR}/doc/guide.md ${CMAKE_SOURCE_DIR}/doc/developing.md DESTINATION ${doc_dir}/doc)
install(DIRECTORY ${CMAKE_SOURCE_DIR}/examples/model DESTINATION ${doc_dir}/examples)
# Three alternative zonations of the example aquifer and their comparison (talvern-compare).
install(DIRECTORY ${CMAKE_SOURCE_DIR}/examples/alternatives DESTINATION ${doc_dir}/examples)

set(pages)
foreach(p ${TALVERN_PROGRAMS})
  configure_file(${CMAKE_SOURCE_DIR}/man/${p}.1 ${CMAKE_BINARY_DIR}/man/${p}.1 @ONLY)
  list(APPEND pages ${CMAKE_BINARY_DIR}/man/${p}.1)
endforeach()

if(NOT TALVERN_WINDOWS_FOLDER)
  install(FILES ${pages} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
  return()
endif()

find_program(TALVERN_MANDOC mandoc)
if(NOT TALVERN_MANDOC)
  message(FATAL_ERROR "mandoc not found (Debian package mandoc): it makes the manual pages of the Windows folder")
endif()
set(rendered)
foreach(page ${pages})
  get_filename_component(name ${page} NAME_WE)
  set(text ${CMAKE_BINARY_DIR}/man/${name}.txt)
  set(html ${CMAKE_BINARY_DIR}/man/${name}.html)
  add_custom_command(OUTPUT ${text} ${html}
    COMMAND ${CMAKE_COMMAND} -DMANDOC=${TALVERN_MANDOC} -DPAGE=${page} -DTEXT=${text} -DHTML=${html}
            -P ${CMAKE_SOURCE_DIR}/cmake/render_page.cmake
    DEPENDS ${page} ${CMAKE_SOURCE_DIR}/cmake/render_page.cmake
    COMMENT "Manual page ${name} as text and HTML")
  list(APPEND rendered ${text} ${html})
endforeach()
add_custom_target(manual_pages ALL DEPENDS ${rendered})
install(FILES ${rendered} DESTINATION ${TALVERN_FOLDER}/man)

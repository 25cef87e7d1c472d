# nlohmann/json (headers only, Debian's nlohmann-json3-dev) writes the tools'
# JSON files. A cross build finds no package of the target for it; the
# host's headers, which hold no compiled code, are reached through a folder
# that holds a link to them alone, not all of /usr/include.
if(CMAKE_CROSSCOMPILING)
  find_package(nlohmann_json 3 QUIET)
  if(NOT nlohmann_json_FOUND)
    if(NOT EXISTS /usr/include/nlohmann/json.hpp)
      message(FATAL_ERROR "nlohmann/json not found (Debian package nlohmann-json3-dev)")
    endif()
    set(dir ${CMAKE_BINARY_DIR}/json-headers)
    file(MAKE_DIRECTORY ${dir})
    if(NOT EXISTS ${dir}/nlohmann)
      file(CREATE_LINK /usr/include/nlohmann ${dir}/nlohmann SYMBOLIC)
    endif()
    add_library(nlohmann_json::nlohmann_json INTERFACE IMPORTED GLOBAL)
    set_target_properties(nlohmann_json::nlohmann_json PROPERTIES INTERFACE_INCLUDE_DIRECTORIES ${dir})
  endif()
else()
  find_package(nlohmann_json 3 REQUIRED)
endif()

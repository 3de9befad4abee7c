# nlohmann/json for the browser build. The header-only library is Debian's, under
# /usr/include; the browser compiler must not search /usr/include itself (its glibc headers
# would shadow the browser's C library), so the build folder gets a folder that holds only
# a link to nlohmann/, and the target nlohmann_json::nlohmann_json points there.
find_path(KESTREL_NLOHMANN_ROOT nlohmann/json.hpp
          PATHS /usr/include /usr/local/include NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH)
if(KESTREL_NLOHMANN_ROOT)
  set(nlohmann_json_INCLUDE_DIR ${CMAKE_BINARY_DIR}/nlohmann-only)
  file(MAKE_DIRECTORY ${nlohmann_json_INCLUDE_DIR})
  if(NOT EXISTS ${nlohmann_json_INCLUDE_DIR}/nlohmann)
    file(CREATE_LINK ${KESTREL_NLOHMANN_ROOT}/nlohmann ${nlohmann_json_INCLUDE_DIR}/nlohmann
         SYMBOLIC)
  endif()
  # The version macros stand in json.hpp in older releases, in a header of their own since.
  set(kestrel_nlohmann_version)
  foreach(h nlohmann/detail/abi_macros.hpp nlohmann/json.hpp)
    if(NOT kestrel_nlohmann_version AND EXISTS ${KESTREL_NLOHMANN_ROOT}/${h})
      file(STRINGS ${KESTREL_NLOHMANN_ROOT}/${h} kestrel_nlohmann_version
           REGEX "#define NLOHMANN_JSON_VERSION_(MAJOR|MINOR|PATCH) ")
    endif()
  endforeach()
  string(REGEX REPLACE ".*MAJOR ([0-9]+).*MINOR ([0-9]+).*PATCH ([0-9]+).*" "\\1.\\2.\\3"
         nlohmann_json_VERSION "${kestrel_nlohmann_version}")
endif()

include(FindPackageHandleStandardArgs)
find_package_handle_standard_args(nlohmann_json REQUIRED_VARS KESTREL_NLOHMANN_ROOT
                                  VERSION_VAR nlohmann_json_VERSION)
if(nlohmann_json_FOUND AND NOT TARGET nlohmann_json::nlohmann_json)
  add_library(nlohmann_json::nlohmann_json INTERFACE IMPORTED)
  set_target_properties(nlohmann_json::nlohmann_json PROPERTIES
                        INTERFACE_INCLUDE_DIRECTORIES ${nlohmann_json_INCLUDE_DIR})
endif()

# Compiler flags of the browser build (KESTREL_WEB, configured with emcmake). Included
# before the library's targets, so that the library and the binding are compiled alike.
if(NOT EMSCRIPTEN)
  message(FATAL_ERROR "KESTREL_WEB builds with the browser compiler: configure with "
                      "emcmake cmake -S . -B build-web -DKESTREL_WEB=ON (or run make web)")
endif()

# How the run's fatal path throws in the browser: "wasm" (the engine's own exceptions) or
# "js" (exceptions emulated through JavaScript). Both catch alike; make web-bench compares
# their speed, and the faster one is the default.
set(KESTREL_WEB_EXCEPTIONS wasm CACHE STRING "Exceptions of the browser build: wasm or js")
set_property(CACHE KESTREL_WEB_EXCEPTIONS PROPERTY STRINGS wasm js)
if(KESTREL_WEB_EXCEPTIONS STREQUAL "wasm")
  set(KESTREL_WEB_EH -fwasm-exceptions)
elseif(KESTREL_WEB_EXCEPTIONS STREQUAL "js")
  set(KESTREL_WEB_EH -fexceptions)
else()
  message(FATAL_ERROR "KESTREL_WEB_EXCEPTIONS is wasm or js, not ${KESTREL_WEB_EXCEPTIONS}")
endif()
add_compile_options(${KESTREL_WEB_EH})
add_link_options(${KESTREL_WEB_EH})

# nlohmann/json through a folder of its own (cmake/web/Findnlohmann_json.cmake).
list(PREPEND CMAKE_MODULE_PATH ${CMAKE_CURRENT_LIST_DIR}/web)

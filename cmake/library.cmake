# The library as others link it: libkestrel.so.1 (SONAME libkestrel.so.1, only the C API's
# kestrel_* functions exported, through the version script and hidden visibility) built from
# the same sources as the static libkestrel.a that the program links; the headers, kestrel.pc
# and the CMake package (find_package(kestrel) gives kestrel::kestrel), all relocatable.
#
# Install components, one Debian package each (cmake/packaging.cmake):
#   program  bin/kestrel and its manual page                    package kestrel
#   lib      lib/libkestrel.so.1 and lib/libkestrel.so.1.0.0     package libkestrel1
#   dev      the headers, libkestrel.a, libkestrel.so, kestrel.pc, the CMake package and
#            the examples                                        package libkestrel-dev

# Libraries go where Debian's multiarch layout puts them (lib/x86_64-linux-gnu, say), under
# /usr/local as under /usr: the compiler, ld.so, pkg-config and CMake all look there.
if(CMAKE_LIBRARY_ARCHITECTURE)
  set(KESTREL_LIBDIR lib/${CMAKE_LIBRARY_ARCHITECTURE})
else()
  set(KESTREL_LIBDIR lib)
endif()
set(KESTREL_INCLUDEDIR include)
set(KESTREL_CMAKEDIR ${KESTREL_LIBDIR}/cmake/kestrel)
set(KESTREL_PKGCONFIGDIR ${KESTREL_LIBDIR}/pkgconfig)

add_library(kestrel_shared SHARED ${KESTREL_CORE_SOURCES})
target_include_directories(kestrel_shared PUBLIC include PRIVATE src)
target_compile_definitions(kestrel_shared PRIVATE KESTREL_BUILD)
set(KESTREL_VERSION_SCRIPT ${PROJECT_SOURCE_DIR}/src/api/kestrel.map)
target_link_options(kestrel_shared PRIVATE -Wl,--version-script=${KESTREL_VERSION_SCRIPT})
if(NOT KESTREL_SANITIZE AND NOT KESTREL_TSAN)
  target_link_options(kestrel_shared PRIVATE -Wl,--no-undefined)
endif()
set_target_properties(kestrel_shared PROPERTIES
  OUTPUT_NAME kestrel
  VERSION ${PROJECT_VERSION}.0
  SOVERSION ${PROJECT_VERSION_MAJOR}
  CXX_VISIBILITY_PRESET hidden
  VISIBILITY_INLINES_HIDDEN ON
  LINK_DEPENDS ${KESTREL_VERSION_SCRIPT})

install(TARGETS kestrel_shared
        LIBRARY DESTINATION ${KESTREL_LIBDIR} COMPONENT lib NAMELINK_COMPONENT dev)
set_target_properties(kestrel_core PROPERTIES OUTPUT_NAME kestrel)
install(TARGETS kestrel_core ARCHIVE DESTINATION ${KESTREL_LIBDIR} COMPONENT dev)
install(FILES include/kestrel/kestrel.h include/kestrel/kestrel.hpp include/kestrel/cmdline.h
        DESTINATION ${KESTREL_INCLUDEDIR}/kestrel COMPONENT dev)

# kestrel.pc and the CMake package find everything relative to where they lie.
file(RELATIVE_PATH KESTREL_PC_TO_PREFIX /${KESTREL_PKGCONFIGDIR} /)
file(RELATIVE_PATH KESTREL_CMAKE_TO_PREFIX /${KESTREL_CMAKEDIR} /)
string(REGEX REPLACE "/$" "" KESTREL_PC_TO_PREFIX "${KESTREL_PC_TO_PREFIX}")
string(REGEX REPLACE "/$" "" KESTREL_CMAKE_TO_PREFIX "${KESTREL_CMAKE_TO_PREFIX}")
configure_file(cmake/library/kestrel.pc.in ${CMAKE_BINARY_DIR}/kestrel.pc @ONLY)
configure_file(cmake/library/kestrelConfig.cmake.in ${CMAKE_BINARY_DIR}/kestrelConfig.cmake @ONLY)
include(CMakePackageConfigHelpers)
write_basic_package_version_file(${CMAKE_BINARY_DIR}/kestrelConfigVersion.cmake
                                 VERSION ${PROJECT_VERSION} COMPATIBILITY SameMajorVersion)
install(FILES ${CMAKE_BINARY_DIR}/kestrel.pc DESTINATION ${KESTREL_PKGCONFIGDIR} COMPONENT dev)
install(FILES ${CMAKE_BINARY_DIR}/kestrelConfig.cmake ${CMAKE_BINARY_DIR}/kestrelConfigVersion.cmake
        DESTINATION ${KESTREL_CMAKEDIR} COMPONENT dev)
install(FILES examples/convert.c examples/library.cpp examples/sample.td0
        DESTINATION share/doc/libkestrel-dev/examples COMPONENT dev)

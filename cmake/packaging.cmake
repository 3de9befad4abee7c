# Debian packages: `make package` (cpack -G DEB in the build directory) writes three, one
# per install component, each holding what `cmake --install` installs for it under /usr as
# Debian's packages hold it (cmake/package-files.cmake adds the copyright file and the
# changelog of each, compresses the manual page and strips the binaries):
#   kestrel_1.0_<arch>.deb        the program: bin/kestrel, its manual page
#   libkestrel1_1.0_<arch>.deb    the shared library libkestrel.so.1, with its shlibs file
#   libkestrel-dev_1.0_<arch>.deb the headers, libkestrel.a, the libkestrel.so link,
#                                 kestrel.pc, the CMake package and the examples

set(CPACK_GENERATOR DEB)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL program lib dev)
set(CPACK_PACKAGE_NAME kestrel)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "KESTREL maintainers <kestrel@example.org>")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "KESTREL maintainers <kestrel@example.org>")
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)  # <package>_1.0_<arch>.deb
# Stripping, the compressed manual page and the files of share/doc/<package>.
set(CPACK_STRIP_FILES OFF)
set(CPACK_PRE_BUILD_SCRIPTS ${CMAKE_CURRENT_LIST_DIR}/package-files.cmake)
set(CPACK_KESTREL_SOURCE_DIR ${PROJECT_SOURCE_DIR})
set(CPACK_KESTREL_STRIP ${CMAKE_STRIP})

# Lines of the long descriptions within 80 columns once the package indents them by one.
set(KESTREL_ABOUT
    "KESTREL reads one TD0 floppy-disk image, plain or in advanced compression,
and writes one QVR image holding the same tracks and sectors: recording
modes, sector numbering, cylinder and head maps, and each sector's data.")

set(CPACK_DEBIAN_PROGRAM_PACKAGE_NAME kestrel)
set(CPACK_DEBIAN_PROGRAM_PACKAGE_SECTION utils)
set(CPACK_COMPONENT_PROGRAM_DESCRIPTION
    "convert TD0 floppy-disk images into QVR images
${KESTREL_ABOUT}
It reports the image's description, comment and doubtful sectors on the
console, and can remove duplicate sectors, sectors with given status flags
or above a sector number while converting. A debug trace shows the raw
records of a window of cylinders.")

set(CPACK_DEBIAN_LIB_PACKAGE_NAME libkestrel1)
set(CPACK_DEBIAN_LIB_PACKAGE_SECTION libs)
set(CPACK_COMPONENT_LIB_DESCRIPTION
    "library converting TD0 floppy-disk images into QVR images
${KESTREL_ABOUT}
This package holds the shared library, libkestrel.so.1, with a C API:
a run reads through the caller's source and writes through its sinks,
reporting what it finds as events.")
# Its shlibs and symbols files (cmake/library: the symbols are exactly what the version
# script exports), and ldconfig run by a trigger once it is installed or removed. CPack's
# own shlibs would add maintainer scripts that call ldconfig, which Debian's triggers
# replace; so the library's Depends come from cmake/package-depends.cmake instead.
set(CPACK_DEBIAN_LIB_PACKAGE_CONTROL_EXTRA ${PROJECT_SOURCE_DIR}/cmake/library/triggers
    ${PROJECT_SOURCE_DIR}/cmake/library/shlibs ${PROJECT_SOURCE_DIR}/cmake/library/symbols)
set(CPACK_DEBIAN_LIB_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_DEBIAN_LIB_PACKAGE_SHLIBDEPS OFF)
set(CPACK_PROJECT_CONFIG_FILE ${CMAKE_CURRENT_LIST_DIR}/package-depends.cmake)
set(CPACK_KESTREL_SHARED_LIBRARY ${CMAKE_BINARY_DIR}/libkestrel.so.${PROJECT_VERSION}.0)

set(CPACK_DEBIAN_DEV_PACKAGE_NAME libkestrel-dev)
set(CPACK_DEBIAN_DEV_PACKAGE_SECTION libdevel)
set(CPACK_DEBIAN_DEV_PACKAGE_DEPENDS "libkestrel1 (= ${PROJECT_VERSION})")
set(CPACK_COMPONENT_DEV_DESCRIPTION
    "development files of the KESTREL library
${KESTREL_ABOUT}
This package holds the C and C++ headers, the static library, the
pkg-config file kestrel.pc, the CMake package (find_package(kestrel))
and example programs in C and C++.")

# The architecture is the one dpkg builds for on this machine.
find_program(KESTREL_DPKG dpkg)
if(KESTREL_DPKG)
  execute_process(COMMAND ${KESTREL_DPKG} --print-architecture
                  OUTPUT_VARIABLE CPACK_DEBIAN_PACKAGE_ARCHITECTURE
                  OUTPUT_STRIP_TRAILING_WHITESPACE)
endif()

# Depends: from the binaries' shared libraries, when dpkg-shlibdeps is at hand.
find_program(KESTREL_SHLIBDEPS dpkg-shlibdeps)
if(KESTREL_SHLIBDEPS)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
endif()

include(CPack)

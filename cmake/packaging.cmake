# Debian package of the converter: `make package` (cpack -G DEB in the build directory).
# It holds what `cmake --install` installs, under /usr, as Debian's packages hold it
# (cmake/package-files.cmake): bin/kestrel stripped, share/man/man1/kestrel.1.gz, and
# share/doc/kestrel/ with copyright, changelog.gz and CHANGELOG.md.

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME kestrel)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "convert TD0 floppy-disk images into QVR images")
# Lines within 80 columns once the package indents them by one.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "KESTREL reads one TD0 floppy-disk image, plain or in advanced compression,
and writes one QVR image holding the same tracks and sectors: recording
modes, sector numbering, cylinder and head maps, and each sector's data.
It reports the image's description, comment and doubtful sectors on the
console, and can remove duplicate sectors, sectors with given status flags
or above a sector number while converting. A debug trace shows the raw
records of a window of cylinders.")
set(CPACK_PACKAGE_CONTACT "KESTREL maintainers <kestrel@example.org>")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "KESTREL maintainers <kestrel@example.org>")
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)  # kestrel_1.0_<arch>.deb
# Stripping, the compressed manual page and the files of share/doc/kestrel.
set(CPACK_STRIP_FILES OFF)
set(CPACK_PRE_BUILD_SCRIPTS ${CMAKE_CURRENT_LIST_DIR}/package-files.cmake)
set(CPACK_KESTREL_SOURCE_DIR ${PROJECT_SOURCE_DIR})
set(CPACK_KESTREL_STRIP ${CMAKE_STRIP})

# The architecture is the one dpkg builds for on this machine.
find_program(KESTREL_DPKG dpkg)
if(KESTREL_DPKG)
  execute_process(COMMAND ${KESTREL_DPKG} --print-architecture
                  OUTPUT_VARIABLE CPACK_DEBIAN_PACKAGE_ARCHITECTURE
                  OUTPUT_STRIP_TRAILING_WHITESPACE)
endif()

# Depends: from the binary's shared libraries, when dpkg-shlibdeps is at hand.
find_program(KESTREL_SHLIBDEPS dpkg-shlibdeps)
if(KESTREL_SHLIBDEPS)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
endif()

include(CPack)

# Run by CPack (CPACK_PRE_BUILD_SCRIPTS) on the staged files of the Debian package, before
# it is put together: gives the package what Debian's packages carry besides the program.
#   usr/bin/kestrel                      stripped as Debian strips
#   usr/share/man/man1/kestrel.1.gz      the manual page, compressed with gzip -9n
#   usr/share/doc/kestrel/copyright      machine-readable copyright file, LICENSE's text
#   usr/share/doc/kestrel/changelog.gz   Debian-format changelog made from CHANGELOG.md
#   usr/share/doc/kestrel/CHANGELOG.md   the changelog itself
# `make install` is not affected: it installs the program and the plain manual page.
set(root "${CPACK_TEMPORARY_DIRECTORY}${CPACK_PACKAGING_INSTALL_PREFIX}")
set(src "${CPACK_KESTREL_SOURCE_DIR}")
set(doc "${root}/share/doc/${CPACK_PACKAGE_NAME}")

function(run)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    string(REPLACE ";" " " command "${ARGN}")
    message(FATAL_ERROR "package: `${command}` failed (${status})")
  endif()
endfunction()

# gzipto FILE OUT: FILE compressed as Debian wants (best compression, no name or time).
function(gzipto file out)
  execute_process(COMMAND gzip -9n -c "${file}" OUTPUT_FILE "${out}" RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "package: gzip -9n ${file} failed (${status})")
  endif()
endfunction()

run("${CPACK_KESTREL_STRIP}" --remove-section=.comment --remove-section=.note --strip-unneeded
    "${root}/bin/kestrel")

set(man "${root}/share/man/man1/kestrel.1")
gzipto("${man}" "${man}.gz")
file(REMOVE "${man}")

file(MAKE_DIRECTORY "${doc}")

# The copyright file: the licence text indented by one space, an empty line written " .".
file(READ "${src}/LICENSE" license)
string(REGEX REPLACE "^.*\n(Permission is hereby granted)" "\\1" license "${license}")
string(REGEX REPLACE "\n+$" "" license "${license}")
string(REPLACE "\n\n" "\n.\n" license "${license}")
string(REPLACE "\n" "\n " license " ${license}")
file(WRITE "${doc}/copyright"
"Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/
Upstream-Name: KESTREL
Upstream-Contact: ${CPACK_DEBIAN_PACKAGE_MAINTAINER}

Files: *
Copyright: 2026 The KESTREL authors
License: Expat

License: Expat
${license}
")

set(changelog "${CPACK_TOPLEVEL_DIRECTORY}/changelog")
execute_process(COMMAND sh "${src}/tools/gen/debchangelog.sh" "${src}/CHANGELOG.md"
                        "${CPACK_PACKAGE_NAME}" "${CPACK_PACKAGE_VERSION}"
                        "${CPACK_DEBIAN_PACKAGE_MAINTAINER}"
                OUTPUT_FILE "${changelog}" RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "package: tools/gen/debchangelog.sh failed (${status})")
endif()
gzipto("${changelog}" "${doc}/changelog.gz")
file(COPY "${src}/CHANGELOG.md" DESTINATION "${doc}")

# Every file 0644 and every directory 0755, whatever the umask of the build.
file(GLOB_RECURSE files "${root}/share/*")
foreach(f IN LISTS files)
  file(CHMOD "${f}" PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
endforeach()

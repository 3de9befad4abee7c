# Run by CPack (CPACK_PRE_BUILD_SCRIPTS) on the staged files of the Debian packages, one
# folder per install component, before they are put together: gives each package what
# Debian's packages carry besides its files.
#   kestrel         usr/bin/kestrel stripped as Debian strips; the manual page compressed
#                   with gzip -9n; share/doc/kestrel/CHANGELOG.md
#   libkestrel1     lib/libkestrel.so.1.0.0 stripped
#   libkestrel-dev  lib/libkestrel.a without its debugging sections
#   every package   share/doc/<package>/copyright (machine-readable, LICENSE's text) and
#                   share/doc/<package>/changelog.gz (Debian's format, from CHANGELOG.md)
# `make install` is not affected: it installs the files as they are built.
set(src "${CPACK_KESTREL_SOURCE_DIR}")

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

# The copyright file: the licence text indented by one space, an empty line written " .".
file(READ "${src}/LICENSE" license)
string(REGEX REPLACE "^.*\n(Permission is hereby granted)" "\\1" license "${license}")
string(REGEX REPLACE "\n+$" "" license "${license}")
string(REPLACE "\n\n" "\n.\n" license "${license}")
string(REPLACE "\n" "\n " license " ${license}")

# docfiles ROOT PACKAGE: the copyright file and the changelog of PACKAGE under ROOT.
function(docfiles root package)
  set(doc "${root}/share/doc/${package}")
  file(MAKE_DIRECTORY "${doc}")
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
  set(changelog "${CPACK_TOPLEVEL_DIRECTORY}/changelog.${package}")
  execute_process(COMMAND sh "${src}/tools/gen/debchangelog.sh" "${src}/CHANGELOG.md"
                          "${package}" "${CPACK_PACKAGE_VERSION}"
                          "${CPACK_DEBIAN_PACKAGE_MAINTAINER}"
                  OUTPUT_FILE "${changelog}" RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "package: tools/gen/debchangelog.sh failed (${status})")
  endif()
  gzipto("${changelog}" "${doc}/changelog.gz")
  # Every file 0644 and every directory 0755, whatever the umask of the build.
  file(GLOB_RECURSE files "${root}/share/*" "${root}/include/*" "${root}/lib/*.a" "${root}/lib/*/*.a"
       "${root}/lib/pkgconfig/*" "${root}/lib/cmake/*" "${root}/lib/*/pkgconfig/*"
       "${root}/lib/*/cmake/*")
  foreach(f IN LISTS files)
    file(CHMOD "${f}" PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
  endforeach()
endfunction()

set(stage "${CPACK_TEMPORARY_DIRECTORY}")
set(prefix "${CPACK_PACKAGING_INSTALL_PREFIX}")

if(EXISTS "${stage}/program")
  set(root "${stage}/program${prefix}")
  run("${CPACK_KESTREL_STRIP}" --remove-section=.comment --remove-section=.note --strip-unneeded
      "${root}/bin/kestrel")
  set(man "${root}/share/man/man1/kestrel.1")
  gzipto("${man}" "${man}.gz")
  file(REMOVE "${man}")
  docfiles("${root}" kestrel)
  file(COPY "${src}/CHANGELOG.md" DESTINATION "${root}/share/doc/kestrel")
  file(CHMOD "${root}/share/doc/kestrel/CHANGELOG.md"
       PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
endif()

if(EXISTS "${stage}/lib")
  set(root "${stage}/lib${prefix}")
  file(GLOB shared "${root}/lib/libkestrel.so.*.*" "${root}/lib/*/libkestrel.so.*.*")
  foreach(f IN LISTS shared)
    run("${CPACK_KESTREL_STRIP}" --remove-section=.comment --remove-section=.note
        --strip-unneeded "${f}")
    file(CHMOD "${f}" PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
  endforeach()
  docfiles("${root}" libkestrel1)
endif()

if(EXISTS "${stage}/dev")
  set(root "${stage}/dev${prefix}")
  file(GLOB archives "${root}/lib/libkestrel.a" "${root}/lib/*/libkestrel.a")
  foreach(f IN LISTS archives)
    run("${CPACK_KESTREL_STRIP}" --strip-debug --remove-section=.comment
        --enable-deterministic-archives "${f}")
  endforeach()
  docfiles("${root}" libkestrel-dev)
endif()

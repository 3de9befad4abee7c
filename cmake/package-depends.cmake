# Read by CPack before it packages (CPACK_PROJECT_CONFIG_FILE): the Depends of libkestrel1,
# from the shared libraries the built library needs, as dpkg-shlibdeps finds them (CPack's
# own run of it is off for that package; see cmake/packaging.cmake).
find_program(KESTREL_SHLIBDEPS_PROGRAM dpkg-shlibdeps)
if(KESTREL_SHLIBDEPS_PROGRAM AND EXISTS "${CPACK_KESTREL_SHARED_LIBRARY}")
  set(work "${CPACK_TOPLEVEL_DIRECTORY}/shlibdeps")
  file(MAKE_DIRECTORY "${work}/debian")
  file(WRITE "${work}/debian/control" "")
  execute_process(COMMAND "${KESTREL_SHLIBDEPS_PROGRAM}" -O "${CPACK_KESTREL_SHARED_LIBRARY}"
                  WORKING_DIRECTORY "${work}" OUTPUT_VARIABLE out RESULT_VARIABLE status
                  ERROR_VARIABLE err)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "package: dpkg-shlibdeps failed on ${CPACK_KESTREL_SHARED_LIBRARY}: ${err}")
  endif()
  string(REGEX REPLACE "^.*shlibs:Depends=([^\n]*).*$" "\\1" depends "${out}")
  set(CPACK_DEBIAN_LIB_PACKAGE_DEPENDS "${depends}")
endif()

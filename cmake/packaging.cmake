# The documents installed beside the programs, and the Debian package that
# `cpack -G DEB` builds from an install of everything: the programs, the man
# page, the library, its headers and CMake package, the Octave stand-in and
# the Python module, which lands where Debian's python3 finds it
# (/usr/lib/python3/dist-packages under the prefix /usr).
include(GNUInstallDirs)
install(FILES ${PROJECT_SOURCE_DIR}/CHANGELOG.md ${PROJECT_SOURCE_DIR}/README.md
        DESTINATION ${CMAKE_INSTALL_DOCDIR})
install(DIRECTORY ${PROJECT_SOURCE_DIR}/examples/replies
        DESTINATION ${CMAKE_INSTALL_DOCDIR}/examples)

set(HOPSIM_PACKAGE_CONTACT "hopsim developers <hopsim@example.org>" CACHE STRING
  "The maintainer the Debian package names")
set(CPACK_PACKAGE_NAME hopsim)
set(CPACK_PACKAGE_VENDOR "hopsim developers")
set(CPACK_PACKAGE_CONTACT ${HOPSIM_PACKAGE_CONTACT})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
  "simulator of time-hopping codes for impulse-radio (UWB) systems")
set(CPACK_PACKAGE_DESCRIPTION
  "hopsim builds time-hopping codes of five families, counts the hits between
codes under every shift, gathers hit statistics over families and sweeps, and
simulates an access point's synchronisation channel.  The package holds the
programs hopsim, hopsim-static and (when built) hopsim-mpi, their man page, the
library libhopsim.a with its headers and CMake package, and the Python module
hopsim.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
# `cpack` alone builds the Debian package.
set(CPACK_GENERATOR DEB)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION science)
# The libraries the programs and the module link (libgomp, libstdc++, Open
# MPI's) come from dpkg-shlibdeps where it is installed (dpkg-dev); the Python
# module needs the interpreter it was built for and numpy.
find_program(HOPSIM_DPKG_SHLIBDEPS dpkg-shlibdeps)
mark_as_advanced(HOPSIM_DPKG_SHLIBDEPS)
set(depends)
if(HOPSIM_DPKG_SHLIBDEPS)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
else()
  list(APPEND depends libc6 libstdc++6 libgomp1)
  if(HOPSIM_MPI)
    list(APPEND depends libopenmpi3)
  endif()
endif()
if(TARGET hopsim_python)
  # The module's suffix names the interpreter: .cpython-311-x86_64-linux-gnu.so
  get_target_property(module_suffix hopsim_python SUFFIX)
  if(module_suffix MATCHES "cpython-3([0-9]+)")
    math(EXPR next_minor "${CMAKE_MATCH_1} + 1")
    list(APPEND depends "python3 (>= 3.${CMAKE_MATCH_1})" "python3 (<< 3.${next_minor})")
  else()
    list(APPEND depends python3)
  endif()
  list(APPEND depends python3-numpy)
  set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "python3-matplotlib, python3-tqdm")
endif()
list(JOIN depends ", " CPACK_DEBIAN_PACKAGE_DEPENDS)
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "octave, openmpi-bin")
include(CPack)

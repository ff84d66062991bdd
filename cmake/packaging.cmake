# The documents installed beside the programs, and the Debian packages that
# `cpack -G DEB` builds, one per install component:
#   hopsim          (programs)    hopsim, hopsim-static, their man pages, the
#                                 Octave stand-in, the README and sample replies
#   hopsim-mpi      (mpi)         hopsim-mpi over Open MPI, when it is built
#   libhopsim-dev   (development) libhopsim.a, its headers and CMake package
#   python3-hopsim  (python)      the Python module, in /usr/lib/python3/dist-packages
#                                 where Debian's python3 finds it, when it is built
# A plain `cmake --install` installs every component plus `documents` (the
# README, the changelog and the man pages as they are); the packages carry
# instead what Debian asks of each: the man pages compressed (gzip -9n), the
# second and third names of the page as links to it, and in
# /usr/share/doc/PACKAGE the copyright, changelog.Debian.gz and the upstream
# changelog.gz.  Those rules are EXCLUDE_FROM_ALL: only cpack, which installs
# one component at a time, runs them.
include(GNUInstallDirs)
install(FILES ${PROJECT_SOURCE_DIR}/CHANGELOG.md ${PROJECT_SOURCE_DIR}/README.md
        DESTINATION ${CMAKE_INSTALL_DOCDIR} COMPONENT documents)
install(DIRECTORY ${PROJECT_SOURCE_DIR}/examples/replies
        DESTINATION ${CMAKE_INSTALL_DOCDIR}/examples COMPONENT programs)

set(HOPSIM_PACKAGE_CONTACT "hopsim developers <hopsim@example.org>" CACHE STRING
  "The maintainer the Debian packages name")
set(HOPSIM_DEBIAN_REVISION 1 CACHE STRING
  "The Debian revision of the packages (their version is PROJECT_VERSION-REVISION)")
set(HOPSIM_DEBIAN_VERSION ${PROJECT_VERSION}-${HOPSIM_DEBIAN_REVISION})
set(CPACK_PACKAGE_NAME hopsim)
set(CPACK_PACKAGE_VENDOR "hopsim developers")
set(CPACK_PACKAGE_CONTACT ${HOPSIM_PACKAGE_CONTACT})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
# `cpack` alone builds the Debian packages.
set(CPACK_GENERATOR DEB)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_RELEASE ${HOPSIM_DEBIAN_REVISION})
# A stripping install: the programs, the module and the archive shipped as
# Debian ships them (hopsim_install_strip, python/CMakeLists.txt).
set(CPACK_STRIP_FILES ON)

set(packaged programs development)
if(TARGET hopsim-mpi)
  list(APPEND packaged mpi)
endif()
if(TARGET hopsim_python)
  list(APPEND packaged python)
endif()
set(CPACK_COMPONENTS_ALL ${packaged})

set(CPACK_DEBIAN_PROGRAMS_PACKAGE_NAME hopsim)
set(CPACK_DEBIAN_MPI_PACKAGE_NAME hopsim-mpi)
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_NAME libhopsim-dev)
set(CPACK_DEBIAN_PYTHON_PACKAGE_NAME python3-hopsim)
set(CPACK_DEBIAN_PROGRAMS_PACKAGE_SECTION science)
set(CPACK_DEBIAN_MPI_PACKAGE_SECTION science)
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_SECTION libdevel)
set(CPACK_DEBIAN_PYTHON_PACKAGE_SECTION python)
# The first line of each description is its synopsis (no summary of the whole
# project, which CPack would put before every package's own).
set(CPACK_COMPONENT_PROGRAMS_DESCRIPTION
  "simulator of time-hopping codes for impulse-radio (UWB) systems
hopsim builds time-hopping codes of five families, counts the hits between
codes under every shift, gathers hit statistics over families and sweeps, and
simulates an access point's synchronisation channel.
.
This package holds the console programs hopsim and hopsim-static, their man
page and the bar3 stand-in that GNU Octave draws the programs' scripts with.")
set(CPACK_COMPONENT_MPI_DESCRIPTION
  "time-hopping code simulator over an MPI job
hopsim-mpi is the hopsim console over an Open MPI job: the processes share
the pairs of each hit table and sweep, and the console of the first process
leads the dialogue, which is that of hopsim.")
set(CPACK_COMPONENT_DEVELOPMENT_DESCRIPTION
  "time-hopping code simulator - static library and headers
The hopsim library builds time-hopping codes, their hit matrices and hit
statistics, sampled signals of the codes and the link between users.
.
This package holds the static library libhopsim.a, its headers and the CMake
package that find_package(hopsim) finds.")
set(CPACK_COMPONENT_PYTHON_DESCRIPTION
  "time-hopping code simulator - Python 3 module
The Python module hopsim builds time-hopping codes and gives their exact hit
matrices and hit statistics as numpy arrays, with plots, progress bars and
data frames where matplotlib, tqdm and pandas are installed.")

# The libraries each package's programs and module link (libtbb12, libstdc++,
# Open MPI's for hopsim-mpi alone) come from dpkg-shlibdeps where it is
# installed (dpkg-dev); otherwise they are named here.
find_program(HOPSIM_DPKG_SHLIBDEPS dpkg-shlibdeps)
mark_as_advanced(HOPSIM_DPKG_SHLIBDEPS)
set(program_depends)
set(mpi_depends)
if(HOPSIM_DPKG_SHLIBDEPS)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
else()
  set(program_depends libc6 libstdc++6 libtbb12)
  set(mpi_depends libopenmpi3)
endif()
set(CPACK_DEBIAN_PROGRAMS_PACKAGE_DEPENDS "${program_depends}")
# hopsim-mpi's man page is a link to the page in hopsim, which also holds the
# Octave stand-in its scripts are drawn with.
list(APPEND mpi_depends ${program_depends} "hopsim (= ${HOPSIM_DEBIAN_VERSION})")
set(CPACK_DEBIAN_MPI_PACKAGE_DEPENDS "${mpi_depends}")
set(CPACK_DEBIAN_MPI_PACKAGE_RECOMMENDS openmpi-bin)
set(CPACK_DEBIAN_PROGRAMS_PACKAGE_SUGGESTS octave)
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_SUGGESTS cmake)
# libhopsim.a calls oneTBB, which its CMake package finds.
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_DEPENDS libtbb-dev)
if(TARGET hopsim_python)
  # The module's suffix names the interpreter: .cpython-311-x86_64-linux-gnu.so
  get_target_property(module_suffix hopsim_python SUFFIX)
  set(python_depends ${program_depends})
  if(module_suffix MATCHES "cpython-3([0-9]+)")
    math(EXPR next_minor "${CMAKE_MATCH_1} + 1")
    list(APPEND python_depends "python3 (>= 3.${CMAKE_MATCH_1})" "python3 (<< 3.${next_minor})")
  else()
    list(APPEND python_depends python3)
  endif()
  list(APPEND python_depends python3-numpy)
  set(CPACK_DEBIAN_PYTHON_PACKAGE_DEPENDS "${python_depends}")
  set(CPACK_DEBIAN_PYTHON_PACKAGE_RECOMMENDS "python3-matplotlib, python3-tqdm")
  set(CPACK_DEBIAN_PYTHON_PACKAGE_SUGGESTS python3-pandas)
endif()
foreach(component PROGRAMS MPI DEVELOPMENT PYTHON)
  list(JOIN CPACK_DEBIAN_${component}_PACKAGE_DEPENDS ", " CPACK_DEBIAN_${component}_PACKAGE_DEPENDS)
endforeach()

# ---------------------------------------------------------------- what Debian asks of each package
# Written at configure time, from files that are there at configure time, so
# that cpack after any partial build finds them.
find_program(HOPSIM_GZIP gzip)
mark_as_advanced(HOPSIM_GZIP)
if(NOT HOPSIM_GZIP)
  message(STATUS "gzip not found: the Debian packages lack their man pages and changelogs")
  include(CPack)
  return()
endif()
set(debian_dir ${PROJECT_BINARY_DIR}/debian)
file(MAKE_DIRECTORY ${debian_dir}/man)
# gzip -9n: the smallest file, without the name and time of the source, so
# that the same sources give the same package.
function(hopsim_gzip source gz)
  execute_process(COMMAND ${HOPSIM_GZIP} -9n -c ${source} OUTPUT_FILE ${gz}
    COMMAND_ERROR_IS_FATAL ANY)
  set_property(DIRECTORY ${PROJECT_SOURCE_DIR} APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${source})
endfunction()

hopsim_gzip(${PROJECT_BINARY_DIR}/man/hopsim.1 ${debian_dir}/man/hopsim.1.gz)
# Debian prefers a link to a .so request for a page's other names; a relative
# link resolves wherever the tree is installed or unpacked.
foreach(program hopsim-static hopsim-mpi)
  file(CREATE_LINK hopsim.1.gz ${debian_dir}/man/${program}.1.gz SYMBOLIC)
endforeach()
set(man_dir ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${debian_dir}/man/hopsim.1.gz ${debian_dir}/man/hopsim-static.1.gz
  DESTINATION ${man_dir} COMPONENT programs EXCLUDE_FROM_ALL)
install(FILES ${debian_dir}/man/hopsim-mpi.1.gz
  DESTINATION ${man_dir} COMPONENT mpi EXCLUDE_FROM_ALL)

hopsim_gzip(${PROJECT_SOURCE_DIR}/CHANGELOG.md ${debian_dir}/changelog.gz)
hopsim_gzip(${PROJECT_SOURCE_DIR}/README.md ${debian_dir}/README.md.gz)
configure_file(${CMAKE_CURRENT_LIST_DIR}/debian/copyright.in ${debian_dir}/copyright @ONLY)
configure_file(${CMAKE_CURRENT_LIST_DIR}/debian/changelog.in ${debian_dir}/changelog.Debian @ONLY)
hopsim_gzip(${debian_dir}/changelog.Debian ${debian_dir}/changelog.Debian.gz)
foreach(component ${packaged})
  string(TOUPPER ${component} upper)
  install(FILES ${debian_dir}/copyright ${debian_dir}/changelog.Debian.gz ${debian_dir}/changelog.gz
    DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/${CPACK_DEBIAN_${upper}_PACKAGE_NAME}
    COMPONENT ${component} EXCLUDE_FROM_ALL)
endforeach()
set(programs_overrides "")
foreach(component ${packaged})
  string(TOUPPER ${component} upper)
  set(package ${CPACK_DEBIAN_${upper}_PACKAGE_NAME})
  set(overrides "${${component}_overrides}")
  configure_file(${CMAKE_CURRENT_LIST_DIR}/debian/lintian-overrides.in
    ${debian_dir}/overrides/${package} @ONLY)
  install(FILES ${debian_dir}/overrides/${package} DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/lintian/overrides
    COMPONENT ${component} EXCLUDE_FROM_ALL)
endforeach()
install(FILES ${debian_dir}/README.md.gz DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/hopsim
  COMPONENT programs EXCLUDE_FROM_ALL)

include(CPack)

# Installation layout and the Debian package. The programs go to bin/, the
# README and the cluster examples to share/doc/heat2d/, the job bound to
# libexec/heat2d/. The package names the
# MPI library and launcher the programs were built against, so that installing
# the .deb on a fresh machine brings everything `mpirun -np P heat2d` needs.
include(GNUInstallDirs)

set(heat2d_installed_programs heat2d heat2d-probe)
if(TARGET heat2d-bench)
  list(APPEND heat2d_installed_programs heat2d-bench)
endif()
install(TARGETS ${heat2d_installed_programs} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES README.md DESTINATION ${CMAKE_INSTALL_DOCDIR})
install(DIRECTORY examples/ DESTINATION ${CMAKE_INSTALL_DOCDIR}/examples)
# The job bound that the Slurm example runs its job under (docs/mpich.md).
install(PROGRAMS scripts/bounded-job DESTINATION ${CMAKE_INSTALL_LIBEXECDIR}/heat2d)

# heat2d_debian_owner(<var> <file>): the Debian package that owns <file> (after
# following symlinks), or nothing when dpkg does not know it.
function(heat2d_debian_owner var file)
  set(${var} "" PARENT_SCOPE)
  find_program(heat2d_dpkg dpkg)
  if(NOT heat2d_dpkg OR NOT file OR NOT EXISTS "${file}")
    return()
  endif()
  file(REAL_PATH "${file}" resolved)
  execute_process(COMMAND ${heat2d_dpkg} -S "${resolved}" OUTPUT_VARIABLE owner
                  ERROR_QUIET RESULT_VARIABLE status)
  # "libopenmpi3:amd64: /usr/lib/..." -> "libopenmpi3"
  if(status EQUAL 0 AND owner MATCHES "^([^:, ]+)")
    set(${var} "${CMAKE_MATCH_1}" PARENT_SCOPE)
  endif()
endfunction()

# The shared MPI library and the launcher, as packaged on this machine. When
# dpkg cannot tell (a hand-built MPI), fall back to Debian 12's names for the
# flavour the library path suggests.
list(GET MPI_CXX_LIBRARIES -1 heat2d_mpi_library)
heat2d_debian_owner(heat2d_mpi_library_package "${heat2d_mpi_library}")
heat2d_debian_owner(heat2d_mpi_launcher_package "${MPIEXEC_EXECUTABLE}")
if(heat2d_mpi_library MATCHES "mpich")
  set(heat2d_mpi_fallback_library libmpich12)
  set(heat2d_mpi_fallback_launcher mpich)
else()
  set(heat2d_mpi_fallback_library libopenmpi3)
  set(heat2d_mpi_fallback_launcher openmpi-bin)
endif()
if(NOT heat2d_mpi_library_package)
  set(heat2d_mpi_library_package ${heat2d_mpi_fallback_library})
endif()
if(NOT heat2d_mpi_launcher_package)
  set(heat2d_mpi_launcher_package ${heat2d_mpi_fallback_launcher})
endif()
message(STATUS "Debian package depends on: ${heat2d_mpi_launcher_package}, "
               "${heat2d_mpi_library_package}")

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME heat2d)
set(CPACK_PACKAGE_VENDOR "heat2d")
set(CPACK_PACKAGE_CONTACT "heat2d maintainers <maintainers@users.noreply.c-seed-7c8fdd87.example>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "2-D diffusion solver, a benchmark of parallel machines (MPI)")
set(CPACK_PACKAGE_DESCRIPTION
    "heat2d advances the 2-D diffusion equation on a 10,000 x 10,000 grid for\n\
999,999 explicit steps as an MPI job of p >= 2 processes and prints the\n\
elapsed time. heat2d-probe prints bit-for-bit digests of the field on grids\n\
of any size; heat2d-bench times the passes against the machine's memory\n\
bandwidth.")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION science)
# The launcher by name: nothing in the programs' own links points to it. The
# shared libraries (MPI with its version, libc, libstdc++) come from
# dpkg-shlibdeps, which reads the programs' needs; without it, the MPI library
# is named plainly.
find_program(heat2d_dpkg_shlibdeps dpkg-shlibdeps)
if(heat2d_dpkg_shlibdeps)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  set(CPACK_DEBIAN_PACKAGE_DEPENDS "${heat2d_mpi_launcher_package}")
else()
  set(CPACK_DEBIAN_PACKAGE_DEPENDS "${heat2d_mpi_launcher_package}, ${heat2d_mpi_library_package}")
endif()
include(CPack)

# Installation layout and the Debian package. The programs and the runner
# (heat2d-run) go to bin/, their manual pages to share/man/man1/, the README
# with its documents, the cluster examples, the licence (as Debian's
# copyright file) and the changelog to share/doc/heat2d/, the known digests
# of the probe's check, the kept runs and the version the runner reads to
# share/heat2d/, the runner's package, rank-meter and the job bound to
# libexec/heat2d/. Nothing reads a file under share/doc (Debian's policy:
# a system may leave them out). The package names the
# MPI library and launcher the programs were built against, so that installing
# the .deb on a fresh machine brings everything `mpirun -np P heat2d` needs.
include(GNUInstallDirs)

set(heat2d_installed_programs heat2d heat2d-probe)
if(TARGET heat2d-bench)
  list(APPEND heat2d_installed_programs heat2d-bench)
endif()
install(TARGETS ${heat2d_installed_programs} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
# The meter that heat2d-run starts each rank's program through: a helper of
# the runner, not a command of its own.
install(TARGETS rank-meter RUNTIME DESTINATION ${CMAKE_INSTALL_LIBEXECDIR}/heat2d)
install(FILES README.md DESTINATION ${CMAKE_INSTALL_DOCDIR})
# The README's links into docs/ work in the installed copy too.
install(DIRECTORY docs/ DESTINATION ${CMAKE_INSTALL_DOCDIR}/docs FILES_MATCHING PATTERN "*.md"
                                                                      PATTERN "*.png")
install(DIRECTORY examples/ DESTINATION ${CMAKE_INSTALL_DOCDIR}/examples)
# share/doc/<package>/copyright is where Debian looks for a package's licence.
install(FILES LICENSE DESTINATION ${CMAKE_INSTALL_DOCDIR} RENAME copyright)

# The changelog and the manual pages name the version; a release that forgets
# one of them stops here rather than shipping a stale version.
set(heat2d_man_pages man/heat2d.1 man/heat2d-probe.1 man/heat2d-bench.1 man/heat2d-run.1)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS cmake/changelog ${heat2d_man_pages})
file(STRINGS ${PROJECT_SOURCE_DIR}/cmake/changelog heat2d_changelog_head LIMIT_COUNT 1)
if(NOT heat2d_changelog_head MATCHES "^heat2d \\(${PROJECT_VERSION}\\) ")
  message(FATAL_ERROR "cmake/changelog: latest entry '${heat2d_changelog_head}' is not "
                      "version ${PROJECT_VERSION}")
endif()
foreach(page ${heat2d_man_pages})
  file(STRINGS ${PROJECT_SOURCE_DIR}/${page} heat2d_title REGEX "^\\.TH ")
  if(NOT heat2d_title MATCHES "\"heat2d ${PROJECT_VERSION}\"")
    message(FATAL_ERROR "${page}: title line '${heat2d_title}' is not of version ${PROJECT_VERSION}")
  endif()
endforeach()

# Debian wants both gzipped at the highest level; -n leaves the name and time
# stamp out of the header, so that the same text always gives the same bytes.
set(heat2d_gzipped "")
foreach(source cmake/changelog ${heat2d_man_pages})
  get_filename_component(name ${source} NAME)
  set(gzipped ${CMAKE_BINARY_DIR}/gzipped/${name}.gz)
  add_custom_command(OUTPUT ${gzipped}
                     COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/gzipped
                     COMMAND sh -c "gzip -9n -c \"$1\" > \"$2\"" gzip ${PROJECT_SOURCE_DIR}/${source}
                             ${gzipped}
                     DEPENDS ${PROJECT_SOURCE_DIR}/${source} VERBATIM)
  list(APPEND heat2d_gzipped ${gzipped})
endforeach()
add_custom_target(heat2d_gzipped_docs ALL DEPENDS ${heat2d_gzipped})
install(FILES ${CMAKE_BINARY_DIR}/gzipped/changelog.gz DESTINATION ${CMAKE_INSTALL_DOCDIR})
list(TRANSFORM heat2d_man_pages REPLACE "^man/(.*)$" "${CMAKE_BINARY_DIR}/gzipped/\\1.gz")
install(FILES ${heat2d_man_pages} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
# The known digests of heat2d-probe --check, which the probe finds from its
# own directory (tools/probe/known_digests.cpp).
install(FILES data/known-digests DESTINATION ${CMAKE_INSTALL_DATADIR}/heat2d)
# The runner: heat2d-run in bin/, which finds its package, rank-meter and
# the job bound in libexec/heat2d (bounded-job, which the Slurm example runs
# its steps under, imports heat2d_run.jobs from beside it), and its data in
# share/heat2d: the kept records of timed full runs and the project's
# version, for a runner whose programs carry no build stamp.
install(PROGRAMS scripts/runner/heat2d-run DESTINATION ${CMAKE_INSTALL_BINDIR})
install(PROGRAMS scripts/runner/bounded-job DESTINATION ${CMAKE_INSTALL_LIBEXECDIR}/heat2d)
install(DIRECTORY scripts/runner/heat2d_run DESTINATION ${CMAKE_INSTALL_LIBEXECDIR}/heat2d
        FILES_MATCHING PATTERN "*.py")
install(FILES data/full-runs.jsonl DESTINATION ${CMAKE_INSTALL_DATADIR}/heat2d)
file(WRITE ${CMAKE_BINARY_DIR}/heat2d-version "${PROJECT_VERSION}\n")
install(FILES ${CMAKE_BINARY_DIR}/heat2d-version DESTINATION ${CMAKE_INSTALL_DATADIR}/heat2d
        RENAME version)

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
# Debian ships programs without their symbol tables.
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_PACKAGE_SECTION science)
# The launcher by name: nothing in the programs' own links points to it, nor
# python3, which runs bin/heat2d-run and libexec/heat2d/bounded-job. The
# shared libraries (MPI with its version, libc, libstdc++) come from
# dpkg-shlibdeps, which reads the programs' needs; without it, the MPI
# library is named plainly.
find_program(heat2d_dpkg_shlibdeps dpkg-shlibdeps)
if(heat2d_dpkg_shlibdeps)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  set(CPACK_DEBIAN_PACKAGE_DEPENDS "${heat2d_mpi_launcher_package}, python3")
else()
  set(CPACK_DEBIAN_PACKAGE_DEPENDS
      "${heat2d_mpi_launcher_package}, ${heat2d_mpi_library_package}, python3")
endif()
# The source tarball, heat2d-<version>.tar.gz (cpack --config
# build/CPackSourceConfig.cmake): cmake/source_tarball.cmake chooses its files
# and cmake/source_tarball_commit.cmake writes its source-commit.txt, both at
# cpack's time, so that the tarball shows the tree as it is then.
set(CPACK_SOURCE_GENERATOR TGZ)
set(CPACK_SOURCE_PACKAGE_FILE_NAME heat2d-${PROJECT_VERSION})
set(CPACK_HEAT2D_SOURCE_DIR ${PROJECT_SOURCE_DIR})
set(CPACK_HEAT2D_BINARY_DIR ${PROJECT_BINARY_DIR})
set(CPACK_PROJECT_CONFIG_FILE ${PROJECT_SOURCE_DIR}/cmake/source_tarball.cmake)
set(CPACK_INSTALL_SCRIPTS ${PROJECT_SOURCE_DIR}/cmake/source_tarball_commit.cmake)
include(CPack)

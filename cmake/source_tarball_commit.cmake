# Writes source-commit.txt at the top of the source tarball: cpack runs this
# before it copies the sources (CPACK_INSTALL_SCRIPTS), with CMAKE_INSTALL_PREFIX
# at the top of the tarball's tree. The commit and tree state are those that
# cmake/source_commit.cmake finds (git, or the sources' own source-commit.txt),
# so that a build from the unpacked tarball, no git checkout, names its commit.
# The binary package gets nothing from here.
if(NOT CPACK_INSTALLED_DIRECTORIES)
  return()
endif()
execute_process(COMMAND ${CMAKE_COMMAND} -DSOURCE_DIR=${CPACK_HEAT2D_SOURCE_DIR}
                        -DTEXT=${CMAKE_INSTALL_PREFIX}/source-commit.txt
                        -P ${CPACK_HEAT2D_SOURCE_DIR}/cmake/source_commit.cmake
                RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "cmake/source_commit.cmake could not write source-commit.txt")
endif()
file(READ ${CMAKE_INSTALL_PREFIX}/source-commit.txt line)
string(STRIP "${line}" line)
message(STATUS "source-commit.txt: ${line}")
if(line MATCHES "^unknown")
  message(WARNING "the sources are no git checkout and hold no source-commit.txt: "
                  "the tarball's commit is unknown")
endif()

# The commit the sources were taken from and whether they differ from it, for
# the programs' --version and the records they write. A build runs this at
# every build, so that a new commit shows without a new configure:
#
#   cmake -DSOURCE_DIR=<top of the sources> -DHEADER=<file> -P source_commit.cmake
#       a C++ header defining HEAT2D_SOURCE_COMMIT and HEAT2D_SOURCE_TREE, written
#       only when they change (so that nothing recompiles otherwise);
#   cmake -DSOURCE_DIR=<top of the sources> -DTEXT=<file> -P source_commit.cmake
#       the same two words on one line, "COMMIT TREE", as source-commit.txt for a
#       source tarball.
#
# COMMIT is git's short hash, TREE "clean" or "modified" (a tracked file differs
# from the commit). They come from git when SOURCE_DIR is the top of a git
# checkout, else from SOURCE_DIR/source-commit.txt where it exists (a source
# tarball holds one), else both are "unknown".
cmake_minimum_required(VERSION 3.25)

foreach(var SOURCE_DIR)
  if(NOT DEFINED ${var} OR "${${var}}" STREQUAL "")
    message(FATAL_ERROR "source_commit.cmake: -D${var}=... is missing")
  endif()
endforeach()
if(NOT DEFINED HEADER AND NOT DEFINED TEXT)
  message(FATAL_ERROR "source_commit.cmake: give -DHEADER=<file> or -DTEXT=<file>")
endif()

# heat2d_from_git(<commit var> <tree var>): both from git, or nothing when
# SOURCE_DIR is not the top of a checkout (git missing, no repository, or a
# directory inside someone else's).
function(heat2d_from_git commit_var tree_var)
  find_program(heat2d_git git)
  if(NOT heat2d_git)
    return()
  endif()
  execute_process(COMMAND ${heat2d_git} -C ${SOURCE_DIR} rev-parse --show-toplevel
                  OUTPUT_VARIABLE top OUTPUT_STRIP_TRAILING_WHITESPACE
                  RESULT_VARIABLE status ERROR_QUIET)
  if(NOT status EQUAL 0)
    return()
  endif()
  file(REAL_PATH "${top}" top)
  file(REAL_PATH "${SOURCE_DIR}" source)
  if(NOT top STREQUAL source)
    return()
  endif()
  execute_process(COMMAND ${heat2d_git} -C ${SOURCE_DIR} rev-parse --short HEAD
                  OUTPUT_VARIABLE commit OUTPUT_STRIP_TRAILING_WHITESPACE
                  RESULT_VARIABLE status ERROR_QUIET)
  if(NOT status EQUAL 0 OR commit STREQUAL "")
    return()
  endif()
  # --no-optional-locks: a build must not write to the checkout's index.
  execute_process(COMMAND ${heat2d_git} --no-optional-locks -C ${SOURCE_DIR} status --porcelain
                          --untracked-files=no
                  OUTPUT_VARIABLE changes RESULT_VARIABLE status ERROR_QUIET)
  if(NOT status EQUAL 0)
    set(tree unknown)
  elseif(changes STREQUAL "")
    set(tree clean)
  else()
    set(tree modified)
  endif()
  set(${commit_var} ${commit} PARENT_SCOPE)
  set(${tree_var} ${tree} PARENT_SCOPE)
endfunction()

# heat2d_from_file(<commit var> <tree var>): both from source-commit.txt, or
# nothing when there is none or it does not read "COMMIT TREE".
function(heat2d_from_file commit_var tree_var)
  set(file ${SOURCE_DIR}/source-commit.txt)
  if(NOT EXISTS ${file})
    return()
  endif()
  file(STRINGS ${file} line LIMIT_COUNT 1)
  if(line MATCHES "^([0-9a-f]+) (clean|modified|unknown)$")
    set(${commit_var} ${CMAKE_MATCH_1} PARENT_SCOPE)
    set(${tree_var} ${CMAKE_MATCH_2} PARENT_SCOPE)
  else()
    message(WARNING "${file}: '${line}' is not 'COMMIT TREE'; the commit is unknown")
  endif()
endfunction()

set(commit "")
set(tree "")
heat2d_from_git(commit tree)
if(commit STREQUAL "")
  heat2d_from_file(commit tree)
endif()
if(commit STREQUAL "")
  set(commit unknown)
  set(tree unknown)
endif()

if(DEFINED TEXT)
  file(WRITE ${TEXT} "${commit} ${tree}\n")
endif()
if(DEFINED HEADER)
  set(content "// Made at build time by cmake/source_commit.cmake: the commit of the sources.
#pragma once
#define HEAT2D_SOURCE_COMMIT \"${commit}\"
#define HEAT2D_SOURCE_TREE \"${tree}\"
")
  set(old "")
  if(EXISTS ${HEADER})
    file(READ ${HEADER} old)
  endif()
  if(NOT old STREQUAL content)
    file(WRITE ${HEADER} "${content}")
  endif()
endif()

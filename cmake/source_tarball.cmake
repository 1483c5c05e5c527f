# What goes into the source tarball: cpack includes this file before each
# package it makes (CPACK_PROJECT_CONFIG_FILE), and only the source package,
# the one made of installed directories, is changed here. In a git checkout
# the tarball holds the files git tracks, as the working tree has them: every
# untracked or ignored file and directory (build trees among them) is left
# out. Elsewhere (an unpacked tarball) the build trees and what .gitignore
# names are. Always left out: git's own files, this build's tree, and the
# sources' own source-commit.txt, since source_tarball_commit.cmake writes the
# tarball's anew.
if(NOT CPACK_INSTALLED_DIRECTORIES)
  return()
endif()

# heat2d_literal(<var> <text>): a regular expression that matches <text> alone.
function(heat2d_literal var text)
  string(REGEX REPLACE "([][+.*?()^$|\\\\{}])" "\\\\\\1" literal "${text}")
  set(${var} "${literal}" PARENT_SCOPE)
endfunction()

set(source "${CPACK_HEAT2D_SOURCE_DIR}")
heat2d_literal(top "${source}")
heat2d_literal(build_tree "${CPACK_HEAT2D_BINARY_DIR}")
list(APPEND CPACK_IGNORE_FILES "^${top}/\\.git(/|$)" "^${build_tree}/"
     "^${top}/source-commit\\.txt$")

find_program(heat2d_git git)
set(untracked "")
set(status 1)
if(heat2d_git)
  execute_process(COMMAND ${heat2d_git} -C ${source} rev-parse --show-toplevel
                  OUTPUT_VARIABLE git_top OUTPUT_STRIP_TRAILING_WHITESPACE
                  RESULT_VARIABLE status ERROR_QUIET)
  if(status EQUAL 0)
    file(REAL_PATH "${git_top}" git_top)
    file(REAL_PATH "${source}" real_source)
    if(NOT git_top STREQUAL real_source)
      set(status 1)
    endif()
  endif()
endif()
if(status EQUAL 0)
  # Untracked and ignored alike, a wholly untracked directory as one line.
  # git quotes a name that holds a control character, a quote or a backslash.
  execute_process(COMMAND ${heat2d_git} -c core.quotePath=false -C ${source} ls-files --others
                          --directory
                  OUTPUT_VARIABLE untracked RESULT_VARIABLE status ERROR_QUIET)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "git ls-files in ${source} failed: cannot tell what git tracks")
  endif()
  string(REPLACE ";" "\\;" untracked "${untracked}")
  string(REPLACE "\n" ";" untracked "${untracked}")
  foreach(path IN LISTS untracked)
    if(path STREQUAL "")
      continue()
    elseif(path MATCHES "^\"")
      message(FATAL_ERROR "${source}: the untracked file ${path} has a name that the tarball's "
                          "list cannot hold; remove or rename it")
    endif()
    heat2d_literal(pattern "${path}")
    if(path MATCHES "/$")
      list(APPEND CPACK_IGNORE_FILES "^${top}/${pattern}")
    else()
      list(APPEND CPACK_IGNORE_FILES "^${top}/${pattern}$")
    endif()
  endforeach()
else()
  list(APPEND CPACK_IGNORE_FILES "^${top}/build[^/]*/" "^${top}/out/" "/compile_commands\\.json$"
       "^${top}/examples/jube/heat2d_run/")
endif()

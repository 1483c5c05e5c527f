# heat2d_add_build_stamp(<target> NAME <program> FLAGS_FROM <library> [NO_MPI])
#
# Links the build stamp (tools/common/build_stamp.cpp) into <target>: the
# stamp's source compiled for it alone, naming it <program>, with the compile
# flags and the MPI headers of <library> (what the target's own sources are
# compiled with: the stamp names those flags and the kernel path they give),
# or no MPI library with NO_MPI. Every program of the package has one; the
# tests' own programs have none.
function(heat2d_add_build_stamp target)
  cmake_parse_arguments(PARSE_ARGV 1 arg "NO_MPI" "NAME;FLAGS_FROM" "")
  if(NOT arg_NAME OR NOT arg_FLAGS_FROM)
    message(FATAL_ERROR "heat2d_add_build_stamp(${target}): NAME and FLAGS_FROM are needed")
  endif()
  set(stamp ${target}-build-stamp)
  add_library(${stamp} OBJECT ${PROJECT_SOURCE_DIR}/tools/common/build_stamp.cpp)
  target_compile_definitions(${stamp} PRIVATE "HEAT2D_STAMP_PROGRAM=\"${arg_NAME}\"")
  if(arg_NO_MPI)
    target_compile_definitions(${stamp} PRIVATE HEAT2D_STAMP_NO_MPI)
  endif()
  target_include_directories(${stamp} PRIVATE ${PROJECT_SOURCE_DIR}/tools ${PROJECT_SOURCE_DIR}/src)
  target_link_libraries(${stamp} PRIVATE ${arg_FLAGS_FROM} heat2d_build_description)
  # Without debug information, which would hold a second copy of the stamp
  # (its value as a constant): the marker is to be found once in the file.
  target_compile_options(${stamp} PRIVATE -g0)
  # The object itself, not the library's links: they are the target's own.
  target_sources(${target} PRIVATE $<TARGET_OBJECTS:${stamp}>)
endfunction()

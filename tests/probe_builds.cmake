# Builds of heat2d-probe that differ from the native one only in what the
# compiler makes of the same sources. Each must print the portable build's
# digests (tools/probe/probe_builds_test.sh, one test per build):
#
#   native    heat2d-probe itself (-march=native)
#   avx2      AVX2 and FMA, AVX-512 off: simd.hpp's 4-wide path
#   clang     clang++ instead of g++, a build tree of its own
#
# and the AVX-512 path is compiled, never run: this host may lack it. A build
# that cannot run here has its test skipped with the reason.
#
# And two builds with -ffast-math, whose pre-run check must tell them apart
# (tools/probe/fast_math_test.sh): one whose sources are all compiled with it,
# as a site's CXXFLAGS would have it, which the check refuses; and one only
# linked with it, whose processes start with flush-to-zero set, which the
# check passes.

set(heat2d_x86_64 OFF)
if(CMAKE_SYSTEM_PROCESSOR MATCHES "^(x86_64|AMD64)$")
  set(heat2d_x86_64 ON)
endif()

# heat2d_add_simd_variant(<library> <simd width> <sources> [flags...]): the
# sources with the project's portable flags and <flags>. Its build fails
# unless <flags> select the simd.hpp path of that width, so that a variant
# cannot fall back to another path and be compared with itself.
function(heat2d_add_simd_variant library width sources)
  add_library(${library} STATIC ${sources} ${CMAKE_CURRENT_SOURCE_DIR}/support/simd_path_check.cpp)
  target_include_directories(${library} PUBLIC ${PROJECT_SOURCE_DIR}/src)
  target_compile_options(${library} PUBLIC ${ARGN})
  target_compile_definitions(${library} PRIVATE HEAT2D_EXPECTED_SIMD_WIDTH=${width})
  # What the variant's --version names as its instruction-set flags.
  list(JOIN ARGN " " arch_flags)
  target_compile_definitions(${library} PUBLIC "HEAT2D_ARCH_FLAGS=\"${arch_flags}\"")
  target_link_libraries(${library} PUBLIC MPI::MPI_CXX heat2d_portable_flags)
endfunction()

# heat2d_add_probe_variant(<name>): heat2d-probe-<name> on heat2d_core_<name>
# (heat2d_add_probe_build, tools/probe/CMakeLists.txt).
function(heat2d_add_probe_variant name)
  heat2d_add_probe_build(heat2d-probe-${name} CORE heat2d_core_${name})
  # It is heat2d-probe, built another way: its stamp names its own flags.
  heat2d_add_build_stamp(heat2d-probe-${name} NAME heat2d-probe FLAGS_FROM heat2d_core_${name})
endfunction()

# heat2d_add_build_test(<build> <probe> [CPU <flags>...] [MISSING <reason>]):
# probe.builds.<build>, <probe>'s digests against the portable build's; run
# only on a CPU whose /proc/cpuinfo lists every one of <flags>, and skipped
# with <reason> when the build could not be made.
function(heat2d_add_build_test build probe)
  cmake_parse_arguments(PARSE_ARGV 2 arg "" "MISSING" "CPU")
  set(name probe.builds.${build})
  heat2d_add_script_test(${name} tools/probe/probe_builds_test.sh ${build})
  list(JOIN arg_CPU " " cpu)
  set_property(TEST ${name} APPEND PROPERTY ENVIRONMENT
               "HEAT2D_PROBE_PORTABLE=${heat2d_portable_probe}" "HEAT2D_PROBE_BUILD=${probe}"
               "HEAT2D_BUILD_CPU=${cpu}" "HEAT2D_BUILD_MISSING=${arg_MISSING}")
  set_property(TEST ${name} PROPERTY SKIP_RETURN_CODE 77)
endfunction()

# Baseline x86-64, where the stencil divides with the divider. Without
# HEAT2D_NATIVE, heat2d-probe is that build already.
if(HEAT2D_NATIVE)
  heat2d_add_simd_variant(heat2d_core_portable 1 "${HEAT2D_CORE_SOURCES}")
  heat2d_add_probe_variant(portable)
  set(heat2d_portable_probe $<TARGET_FILE:heat2d-probe-portable>)
  heat2d_add_build_test(native $<TARGET_FILE:heat2d-probe>)
else()
  set(heat2d_portable_probe $<TARGET_FILE:heat2d-probe>)
endif()

# The sanitizer build checks the memory use of the host's own path and leaves
# out the rest, to keep its time short: the other builds are compared, and the
# AVX-512 path compiled, in the plain builds.
if(HEAT2D_SANITIZE)
  return()
endif()

# Baseline x86-64 plus exactly the two extensions the 4-wide path needs, so
# that it runs on every CPU with AVX2 and FMA and holds the same code
# whichever host built it. (-march=native -mno-avx512f would be the build
# host's own mix, without AVX2 on a host that lacks it; -march=x86-64-v3 also
# asks for BMI, LZCNT, MOVBE and F16C, which some virtual CPUs hide.)
# -mno-avx512f keeps it so under a CMAKE_CXX_FLAGS of -march=native.
if(heat2d_x86_64)
  heat2d_add_simd_variant(heat2d_core_avx2 4 "${HEAT2D_CORE_SOURCES}" -mavx2 -mfma -mno-avx512f)
  heat2d_add_probe_variant(avx2)
  heat2d_add_build_test(avx2 $<TARGET_FILE:heat2d-probe-avx2> CPU avx2 fma)
else()
  heat2d_add_build_test(avx2 "" MISSING "not an x86-64 build")
endif()

# The 8-wide path, compiled and never linked, so that a change that breaks it
# shows on a host without AVX-512 too: the core with x86-64-v4 (AVX-512 F,
# DQ and more), and simd.hpp alone with F but not DQ. Only simd.hpp tells the
# two apart, and its functions are checked where they are defined.
if(heat2d_x86_64)
  heat2d_add_simd_variant(heat2d_core_avx512 8 "${HEAT2D_CORE_SOURCES}" -march=x86-64-v4)
  heat2d_add_simd_variant(heat2d_simd_avx512f 8 "" -mavx512f -mno-avx512dq)
endif()

# clang++ builds the whole project in a tree of its own (tests off) against
# the same MPI library, with HEAT2D_WERROR: every program builds without a
# warning, and its heat2d-probe is compared.
find_program(HEAT2D_CLANGXX clang++)
if(HEAT2D_CLANGXX)
  include(ExternalProject)
  # $(MAKE) shares the outer make's job slots; Ninja runs its own.
  if(CMAKE_GENERATOR MATCHES "Makefiles")
    set(build_command $(MAKE))
  else()
    set(build_command ${CMAKE_COMMAND} --build <BINARY_DIR>)
  endif()
  set(clang_dir ${CMAKE_BINARY_DIR}/clang)
  ExternalProject_Add(heat2d_clang
    SOURCE_DIR ${PROJECT_SOURCE_DIR}
    BINARY_DIR ${clang_dir}
    CMAKE_ARGS -DCMAKE_CXX_COMPILER=${HEAT2D_CLANGXX} -DCMAKE_BUILD_TYPE=Release
               -DHEAT2D_BUILD_TESTS=OFF -DHEAT2D_NATIVE=${HEAT2D_NATIVE} -DHEAT2D_WERROR=ON
               -DMPI_CXX_COMPILER=${MPI_CXX_COMPILER} -DMPIEXEC_EXECUTABLE=${MPIEXEC_EXECUTABLE}
    BUILD_COMMAND ${build_command}
    # Its own build knows which of our sources changed.
    BUILD_ALWAYS ON
    BUILD_BYPRODUCTS ${clang_dir}/heat2d-probe
    INSTALL_COMMAND "")
  heat2d_add_build_test(clang ${clang_dir}/heat2d-probe)
else()
  heat2d_add_build_test(clang "" MISSING
                        "no clang++ when configured (scripts/install-deps installs it)")
endif()

# -ffast-math in CMAKE_CXX_FLAGS, as CXXFLAGS would give it: every program
# source compiled and every program linked with it, in a build tree of its
# own (tests off, heat2d-probe alone). The serial reference's directory takes
# none of it, so the check must find the program's other bits.
include(ExternalProject)
if(CMAKE_GENERATOR MATCHES "Makefiles")
  set(fast_math_build $(MAKE) heat2d-probe)
else()
  set(fast_math_build ${CMAKE_COMMAND} --build <BINARY_DIR> --target heat2d-probe)
endif()
set(fast_math_dir ${CMAKE_BINARY_DIR}/fast-math)
ExternalProject_Add(heat2d_fast_math
  SOURCE_DIR ${PROJECT_SOURCE_DIR}
  BINARY_DIR ${fast_math_dir}
  CMAKE_ARGS -DCMAKE_CXX_COMPILER=${CMAKE_CXX_COMPILER} -DCMAKE_BUILD_TYPE=Release
             -DCMAKE_CXX_FLAGS=-ffast-math -DHEAT2D_BUILD_TESTS=OFF
             -DHEAT2D_NATIVE=${HEAT2D_NATIVE}
             -DMPI_CXX_COMPILER=${MPI_CXX_COMPILER} -DMPIEXEC_EXECUTABLE=${MPIEXEC_EXECUTABLE}
  BUILD_COMMAND ${fast_math_build}
  BUILD_ALWAYS ON
  BUILD_BYPRODUCTS ${fast_math_dir}/heat2d-probe
  INSTALL_COMMAND "")

# heat2d-probe's sources with its own flags, linked with -ffast-math alone:
# the C runtime's crtfastmath sets flush-to-zero and denormals-are-zero
# before main, for the program and the reference alike. The check's fields
# hold no subnormals, so the program computes its bits all the same, and the
# reference keeps IEEE arithmetic for itself.
heat2d_add_probe_build(heat2d-probe-fast-math-linked CORE heat2d_core)
target_link_options(heat2d-probe-fast-math-linked PRIVATE -ffast-math)

foreach(build IN ITEMS compiled linked)
  heat2d_add_script_test(probe.fast_math.${build} tools/probe/fast_math_test.sh ${build})
endforeach()
set_property(TEST probe.fast_math.compiled APPEND PROPERTY ENVIRONMENT
             "HEAT2D_PROBE_BUILD=${fast_math_dir}/heat2d-probe")
set_property(TEST probe.fast_math.linked APPEND PROPERTY ENVIRONMENT
             "HEAT2D_PROBE_BUILD=$<TARGET_FILE:heat2d-probe-fast-math-linked>")

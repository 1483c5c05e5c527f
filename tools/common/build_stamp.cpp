// The build stamp: the bytes "heat2d-build-stamp:", one line of JSON that
// says which program this is and how it was built, and a NUL, in the
// program's read-only data. Nothing in the program reads them: they are
// there for whoever holds the file (heat2d-run reads them with a byte
// search, to tie the job's heat2d to the build its check ran). Every
// program of the package links this source, compiled for it alone with
// HEAT2D_STAMP_PROGRAM its name and with its own flags, and
// HEAT2D_STAMP_NO_MPI where the program links no MPI library.
#include <cstddef>
#include <string_view>

#include "common/build_values.hpp"
#include "common/stamp_text.hpp"

#ifndef HEAT2D_STAMP_PROGRAM
#error "HEAT2D_STAMP_PROGRAM names the program the stamp is for"
#endif

// Only the header's version macros are wanted, not the C++ bindings that
// Open MPI's and MPICH's headers bring in otherwise.
#ifndef HEAT2D_STAMP_NO_MPI
#define OMPI_SKIP_MPICXX 1
#define MPICH_SKIP_MPICXX 1
#include <mpi.h>
#endif

namespace heat2d {
namespace {

#define HEAT2D_STAMP_TEXT(x) #x
#define HEAT2D_STAMP_NUMBER(x) HEAT2D_STAMP_TEXT(x)

// The MPI library the program was compiled against, from its header.
#if defined(HEAT2D_STAMP_NO_MPI)
constexpr std::string_view mpi_library = "none";
#elif defined(OMPI_MAJOR_VERSION)
constexpr std::string_view mpi_library =
    "Open MPI " HEAT2D_STAMP_NUMBER(OMPI_MAJOR_VERSION) "." HEAT2D_STAMP_NUMBER(
        OMPI_MINOR_VERSION) "." HEAT2D_STAMP_NUMBER(OMPI_RELEASE_VERSION);
#elif defined(MPICH_VERSION)
constexpr std::string_view mpi_library = "MPICH " MPICH_VERSION;
#else
constexpr std::string_view mpi_library = "unknown";
#endif

constexpr stamp_text make_stamp() {
    namespace b = build_values;
    stamp_text s;
    s.add("heat2d-build-stamp:");
    s.add_key("program", HEAT2D_STAMP_PROGRAM);
    s.add_key("version", b::version);
    s.add_key("commit", b::commit);
    s.add_key("tree", b::tree);
    s.add_key("build_type", b::build_type);
    s.add_key("compiler", b::compiler);
    stamp_text flags;
    flags.add(b::common_flags);
    flags.add(b::flags_separator);
    flags.add(b::arch_flags);
    s.add_key("flags", flags.text());
    s.add_key("kernel_path", b::kernel_path);
    s.add_key("mpi_library", mpi_library);
    s.add("}");
    return s;
}

// The stamp's exact bytes, its NUL last.
struct stamp_bytes {
    char bytes[make_stamp().size + 1];
};

constexpr stamp_bytes exact_stamp() {
    const stamp_text s = make_stamp();
    stamp_bytes out{};
    for (std::size_t k = 0; k < s.size; ++k) {
        out.bytes[k] = s.bytes[k];
    }
    return out;
}

// Made by the compiler, and kept by it though nothing refers to it.
[[gnu::used]] constinit const stamp_bytes build_stamp = exact_stamp();

} // namespace
} // namespace heat2d

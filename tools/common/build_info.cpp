// What a program was built from and how.
#include "common/build_info.hpp"

#include "common/build_values.hpp"

namespace heat2d {

build_info this_build() {
    namespace b = build_values;
    // The flags are three pieces joined with nothing added here, so any space between them has to
    // come from flags_separator. make_stamp in build_stamp.cpp joins the same pieces in the same
    // order; change both together or the two texts differ.
    return build_info{.version = std::string(b::version),
                      .commit = std::string(b::commit),
                      .tree = std::string(b::tree),
                      .build_type = std::string(b::build_type),
                      .compiler = std::string(b::compiler),
                      .flags = std::string(b::common_flags) + std::string(b::flags_separator) +
                               std::string(b::arch_flags),
                      .kernel_path = std::string(b::kernel_path)};
}

std::string version_text(std::string_view program, const build_info& b) {
    // An unknown commit hides the tree state whatever it holds; commit b941b1f with an unknown
    // tree gives just "commit b941b1f".
    const std::string source = b.commit == "unknown" ? "commit unknown"
                               : b.tree == "unknown"
                                   ? "commit " + b.commit
                                   : "commit " + b.commit + ", " + b.tree + " tree";
    // The std::string comes first because a string_view has no + with a literal.
    return std::string(program) + " " + b.version + " (" + source + ")\nbuild: " + b.build_type +
           ", " + b.compiler + ", " + b.flags + "; kernel path: " + b.kernel_path + "\n";
}

json_object build_info_json(const build_info& b) {
    // Unlike in version_text, "unknown" values are passed on as they are.
    return json_object()
        .add("version", b.version)
        .add("commit", b.commit)
        .add("tree", b.tree)
        .add("build_type", b.build_type)
        .add("compiler", b.compiler)
        .add("flags", b.flags)
        .add("kernel_path", b.kernel_path);
}

} // namespace heat2d

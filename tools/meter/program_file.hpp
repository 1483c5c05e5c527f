// The file of the program rank-meter is to run, opened once: the meter
// hashes that descriptor and its child executes that same descriptor, so no
// other file can run in its place, whatever happens to the path meanwhile.
#pragma once

#include <string>
#include <variant>

namespace heat2d::meter {

struct program_file {
    int fd = -1;      // O_RDONLY | O_CLOEXEC
    std::string path; // as given, or as found in PATH for a name without a slash
};

// Why a program could not be opened, and the status a shell gives for it:
// 127 when there is no such file, 126 when there is one that cannot be run.
struct program_missing {
    std::string message;
    int status;
};

std::variant<program_file, program_missing> open_program(const std::string& program);

// Whether the file starts with "#!": Linux then runs an interpreter that
// opens the script by a path of the descriptor (/dev/fd/N), which must stay
// open across the exec.
bool is_script(int fd);

} // namespace heat2d::meter

// The file of the program rank-meter is to run.
#include "program_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <vector>

namespace heat2d::meter {

namespace {

// The file at `path` open for reading if it is a regular file that may be
// run; errno says why not.
std::optional<int> open_runnable(const std::string& path) {
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return std::nullopt;
    }
    struct stat st {};
    int why = 0;
    if (fstat(fd, &st) != 0) {
        why = errno;
    } else if (S_ISDIR(st.st_mode)) {
        why = EISDIR;
    } else if (!S_ISREG(st.st_mode)) {
        why = EACCES; // as execve says of a device or a pipe
    } else if (access(path.c_str(), X_OK) != 0) {
        why = errno;
    }
    if (why != 0) {
        close(fd);
        errno = why;
        return std::nullopt;
    }
    return fd;
}

// The directories of PATH, as execvp searches them (an empty entry is the
// current directory; no PATH: the system's default).
std::vector<std::string> search_path() {
    std::string path;
    if (const char* p = std::getenv("PATH")) {
        path = p;
    } else {
        path.resize(confstr(_CS_PATH, nullptr, 0));
        confstr(_CS_PATH, path.data(), path.size());
        path.resize(std::strlen(path.c_str()));
    }
    std::vector<std::string> dirs;
    for (std::size_t at = 0;;) {
        const std::size_t colon = path.find(':', at);
        const std::string dir = path.substr(at, colon - at);
        dirs.push_back(dir.empty() ? "." : dir);
        if (colon == std::string::npos) {
            return dirs;
        }
        at = colon + 1;
    }
}

} // namespace

std::variant<program_file, program_missing> open_program(const std::string& program) {
    if (program.find('/') != std::string::npos) {
        if (const auto fd = open_runnable(program)) {
            return program_file{*fd, program};
        }
        return program_missing{program + ": " + std::strerror(errno), errno == ENOENT ? 127 : 126};
    }
    // Like the shell: the first runnable file of the name; a file of the name
    // that cannot be run is said only when there is no runnable one.
    int seen = ENOENT;
    for (const std::string& dir : search_path()) {
        const std::string path = dir + "/" + program;
        if (const auto fd = open_runnable(path)) {
            return program_file{*fd, path};
        }
        if (errno != ENOENT && errno != ENOTDIR) {
            seen = errno;
        }
    }
    if (seen == ENOENT) {
        return program_missing{program + ": not found in PATH", 127};
    }
    return program_missing{program + ": " + std::strerror(seen), 126};
}

bool is_script(int fd) {
    char start[2] = {};
    return pread(fd, start, sizeof start, 0) == 2 && start[0] == '#' && start[1] == '!';
}

} // namespace heat2d::meter

// A stand-in program for the runner's tests: runs the bash script beside
// it that bears its name and ".sh" (PROGRAM.sh for PROGRAM, as argv[0]
// names it), with its arguments. A rank meter runs its program from the
// very descriptor it hashed, opened close-on-exec, which an interpreter of
// a script could not open again; this program is a file of machine code,
// and the script it starts does what the stand-in plays.
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

int main(int argc, char** argv) {
    const std::string script = std::string(argv[0]) + ".sh";
    std::vector<char*> args = {const_cast<char*>("bash"), const_cast<char*>(script.c_str())};
    for (int k = 1; k < argc; ++k) {
        args.push_back(argv[k]);
    }
    args.push_back(nullptr);
    execv("/bin/bash", args.data());
    std::fprintf(stderr, "stand-in: cannot run %s: %s\n", script.c_str(), std::strerror(errno));
    return 127;
}

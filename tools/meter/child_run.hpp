// rank-meter's child: the program run from the descriptor the meter hashed,
// the signals that end or stop a job passed on to it, and the way it ended,
// which the meter then ends the same way.
#pragma once

#include <sys/resource.h>
#include <sys/types.h>

#include <optional>
#include <string>
#include <vector>

#include "program_file.hpp"

namespace heat2d::meter {

struct child_end {
    pid_t pid = 0;
    int wait_status = 0; // as wait4 gives it
    rusage usage{};      // the child's, with that of its own waited-for children
};

// Runs `command` (PROGRAM as given, then its arguments) from `program`'s
// descriptor, with this process's environment, and waits for it, passing on
// to it SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGUSR1, SIGUSR2, SIGALRM and
// SIGCONT; a child still running 5 s after SIGINT, SIGTERM, SIGHUP,
// SIGQUIT or SIGUSR1 is killed. The child dies of SIGKILL when the meter
// dies, and exits with 127 after a message when it cannot execute the
// program. None, with errno, when there is no child (fork failed).
std::optional<child_end> run_child(const program_file& program,
                                   const std::vector<std::string>& command);

// Ends this process as a child that ended with `wait_status` did: with its
// exit status, or of its signal (the signal's default action restored, no
// core dump of the meter's own), so that whoever waits for the meter sees
// the same end.
[[noreturn]] void end_as(int wait_status);

} // namespace heat2d::meter

// rank-meter's child and its end.
#include "child_run.hpp"

#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <optional>

extern char** environ;

namespace heat2d::meter {

namespace {

constexpr int forwarded[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGUSR1, SIGUSR2, SIGALRM, SIGCONT};

// The signals that ask the program to end (SIGUSR1: as srun passes it on,
// which turns a SIGTERM into a SIGKILL of the meters). A program still
// running this long after the first of them is killed: the meter must tell
// its facts before the launcher gives up on the job and kills the meter too
// (an MPI rank hung in MPI_Finalize may not die of the signal at all).
constexpr int ending[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGUSR1};
constexpr int ending_grace_seconds = 5;

bool is_ending(int s) {
    for (const int e : ending) {
        if (e == s) {
            return true;
        }
    }
    return false;
}

timespec monotonic_now() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return t;
}

// The time from now to `deadline`, none left as zero.
timespec until(const timespec& deadline) {
    const timespec now = monotonic_now();
    long long ns = (static_cast<long long>(deadline.tv_sec) - now.tv_sec) * 1000000000LL +
                   (deadline.tv_nsec - now.tv_nsec);
    ns = ns > 0 ? ns : 0;
    return {static_cast<time_t>(ns / 1000000000LL), static_cast<long>(ns % 1000000000LL)};
}

// The next of the waited signals; with a deadline, -1 (errno EAGAIN) once
// it has passed.
int next_signal(const sigset_t& waited, const std::optional<timespec>& deadline) {
    siginfo_t info{};
    if (!deadline) {
        return sigwaitinfo(&waited, &info);
    }
    const timespec left = until(*deadline);
    return sigtimedwait(&waited, &info, &left);
}

// The signals the meter waits for: those it passes on, and its child's end.
sigset_t waited_signals() {
    sigset_t set;
    sigemptyset(&set);
    for (const int s : forwarded) {
        sigaddset(&set, s);
    }
    sigaddset(&set, SIGCHLD);
    return set;
}

void say(const std::string& message) {
    const std::string line = "rank-meter: " + message + "\n";
    [[maybe_unused]] const ssize_t n = write(STDERR_FILENO, line.data(), line.size());
}

// In the child: the program in place of the meter's copy, or exit 127.
[[noreturn]] void become_program(const program_file& program,
                                 const std::vector<std::string>& command, pid_t meter,
                                 const sigset_t& old_mask) {
    // A child whose meter is gone must not run on unseen: it dies with it,
    // and if the meter has died already it does not start at all.
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (getppid() != meter) {
        _exit(127);
    }
    sigprocmask(SIG_SETMASK, &old_mask, nullptr);
    if (is_script(program.fd)) {
        fcntl(program.fd, F_SETFD, 0); // the interpreter reads /dev/fd/N
    }
    std::vector<char*> argv;
    for (const std::string& a : command) {
        argv.push_back(const_cast<char*>(a.c_str()));
    }
    argv.push_back(nullptr);
    fexecve(program.fd, argv.data(), environ);
    say("cannot run " + program.path + ": " + std::strerror(errno));
    _exit(127);
}

} // namespace

std::optional<child_end> run_child(const program_file& program,
                                   const std::vector<std::string>& command) {
    // The signals are blocked before the fork, so that none that comes
    // between it and the wait below is lost, and are taken one at a time by
    // sigwaitinfo: no handler runs.
    const sigset_t waited = waited_signals();
    sigset_t old_mask;
    sigprocmask(SIG_BLOCK, &waited, &old_mask);
    const pid_t meter = getpid();
    const pid_t pid = fork();
    if (pid < 0) {
        const int why = errno;
        sigprocmask(SIG_SETMASK, &old_mask, nullptr);
        errno = why;
        return std::nullopt;
    }
    if (pid == 0) {
        become_program(program, command, meter, old_mask);
    }
    // The facts line must not cost the meter its life when nobody reads its
    // stderr any more; the child keeps the disposition it had.
    std::signal(SIGPIPE, SIG_IGN);
    child_end end;
    end.pid = pid;
    // Set once an ending signal has been passed on: the end of its grace.
    std::optional<timespec> deadline;
    for (;;) {
        const int s = next_signal(waited, deadline);
        if (s == SIGCHLD) {
            if (wait4(pid, &end.wait_status, WNOHANG, &end.usage) == pid) {
                return end;
            }
        } else if (s < 0 && errno == EAGAIN) {
            kill(pid, SIGKILL);
            deadline.reset(); // its end comes as SIGCHLD
        } else if (s > 0) {
            kill(pid, s);
            if (!deadline && is_ending(s)) {
                deadline = monotonic_now();
                deadline->tv_sec += ending_grace_seconds;
            }
        }
    }
}

void end_as(int wait_status) {
    if (WIFEXITED(wait_status)) {
        std::exit(WEXITSTATUS(wait_status));
    }
    const int s = WIFSIGNALED(wait_status) ? WTERMSIG(wait_status) : SIGKILL;
    const rlimit no_core{0, 0};
    setrlimit(RLIMIT_CORE, &no_core);
    std::signal(s, SIG_DFL);
    sigset_t only;
    sigemptyset(&only);
    sigaddset(&only, s);
    sigprocmask(SIG_UNBLOCK, &only, nullptr);
    raise(s);
    // A signal whose default is not to end the process: as a shell says it.
    std::exit(128 + s);
}

} // namespace heat2d::meter

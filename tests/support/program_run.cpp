/*
 * Runs a program as a child process, with stdin from an in-memory file, stdout through a pipe and
 * stderr through a pipe or a pseudo-terminal. It then collects both streams and the exit status.
 * The parent polls both read ends together until each reaches its end, so neither fills while the
 * other is being drained, and only then reaps the child. Setup failures in the parent throw;
 * failures in the child show up as exit codes 126 and 127.
 */
#include "tests/support/program_run.h"

#include <cstdlib>

#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <stdexcept>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

namespace testsupport {

namespace {

void check(bool ok, const char *what)
{
    if (!ok)
        throw std::runtime_error(std::string(what) + " failed");
}

} // namespace

ProgramResult runProgram(const std::string &program, const std::vector<std::string> &arguments,
                         const ProgramOptions &options)
{
    int out[2];
    int err[2];
    // Close-on-exec keeps these descriptors out of the program; dup2 onto 0, 1 and 2 does not
    // carry that flag to the copies.
    check(::pipe2(out, O_CLOEXEC) == 0, "pipe");
    if (options.errOnTerminal) {
        winsize size{};
        // The 24 rows are set only together with a requested width; with zero columns no size is
        // passed at all.
        size.ws_row = 24;
        size.ws_col = options.terminalColumns;
        check(::openpty(&err[0], &err[1], nullptr, nullptr,
                        options.terminalColumns > 0 ? &size : nullptr) == 0,
              "openpty");
    } else {
        check(::pipe2(err, O_CLOEXEC) == 0, "pipe");
    }

    // The input is held in a file of memory, so that however large it is,
    // no pipe fills while this side is busy reading the program's output.
    const int input = ::memfd_create("input", MFD_CLOEXEC);
    check(input >= 0, "memfd_create");
    for (std::size_t done = 0; done < options.input.size();) {
        const ssize_t wrote =
            ::write(input, options.input.data() + done, options.input.size() - done);
        // A zero or failed write throws; a partial write continues from where it stopped.
        check(wrote > 0, "write");
        done += static_cast<std::size_t>(wrote);
    }
    // Rewound so the child reads from the first byte.
    check(::lseek(input, 0, SEEK_SET) == 0, "lseek");

    std::vector<char *> argv;
    argv.push_back(const_cast<char *>(program.c_str()));
    for (const std::string &argument : arguments)
        argv.push_back(const_cast<char *>(argument.c_str()));
    // execv needs the list ended by a null pointer; argv[0] is the program path itself.
    argv.push_back(nullptr);

    const pid_t child = ::fork();
    check(child >= 0, "fork");
    if (child == 0) {
        ::dup2(input, 0);
        ::dup2(out[1], 1);
        ::dup2(err[1], 2);
        // 126 marks a failed chdir and 127 a failed exec. Both use _exit so the forked child runs
        // none of the parent's cleanup.
        if (!options.workingDirectory.empty() && ::chdir(options.workingDirectory.c_str()) != 0)
            ::_exit(126);
        for (const auto &[name, value] : options.environment)
            ::setenv(name.c_str(), value.c_str(), 1);
        ::execv(program.c_str(), argv.data());
        ::_exit(127);
    }
    ::close(input);
    ::close(out[1]);
    ::close(err[1]);

    ProgramResult result;
    pollfd fds[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
    std::string *sinks[2] = {&result.out, &result.err};
    // Counts the streams not yet at their end; the loop stops when both have closed.
    int open = 2;
    char buffer[65536];
    while (open > 0) {
        if (::poll(fds, 2, -1) < 0) {
            // An interrupted poll is retried; any other poll failure throws.
            check(errno == EINTR, "poll");
            continue;
        }
        for (int i = 0; i < 2; ++i) {
            // A closed stream has fd -1, which poll ignores.
            if (fds[i].fd < 0 || fds[i].revents == 0)
                continue;
            const ssize_t got = ::read(fds[i].fd, buffer, sizeof buffer);
            if (got > 0) {
                sinks[i]->append(buffer, static_cast<std::size_t>(got));
            } else if (got == 0 || errno != EINTR) {
                // A terminal whose other side closed reports EIO: its end.
                ::close(fds[i].fd);
                fds[i].fd = -1;
                --open;
            }
        }
    }
    int status = 0;
    // Waited for only after both outputs end, so the child never blocks on a full pipe while the
    // parent waits.
    check(::waitpid(child, &status, 0) == child, "waitpid");
    // Death by a signal gives -1.
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

} // namespace testsupport

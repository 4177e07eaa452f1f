/*
 * Runs vyrsd in a child process with a chosen directory, environment and set of standard streams,
 * waits for it to end and returns its output and status. The parent sets up the terminal or pipe
 * before the fork; the child then arranges descriptors, signal state and the size limit before
 * execve. Output is collected from temporary files, or from the terminal's master end.
 */
#include "vyrsd_fixture.hpp"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

extern char **environ;

namespace vyrsdtest {

// A status of -1 means the terminal or pipe could not be set up; 127 is also what the child gives
// when a checked setup step or execve fails.
Result run_vyrsd(const fs::path &cwd, const std::vector<std::string> &args,
                 const std::vector<std::string> &extra_env, Stderr err_to, rlim_t file_size_limit,
                 Stdout out_to, const std::string &stdin_path) {
    TempDir io;
    std::string out_path = io.file("stdout");
    std::string err_path = io.file("stderr");
    std::vector<std::string> env_text;
    for (char **entry = environ; *entry; ++entry)
        if (std::strncmp(*entry, "VYRSD_TEST_", 11) != 0) env_text.emplace_back(*entry);
    env_text.insert(env_text.end(), extra_env.begin(), extra_env.end());
    std::vector<char *> envp;
    // The pointers lead into the strings of env_text, so that vector must not change from here
    // until execve.
    for (std::string &entry : env_text) envp.push_back(entry.data());
    envp.push_back(nullptr);
    std::vector<std::string> argv_text{VYRSD_PATH};
    argv_text.insert(argv_text.end(), args.begin(), args.end());
    std::vector<char *> argv;
    for (std::string &arg : argv_text) argv.push_back(arg.data());
    argv.push_back(nullptr);

    // A terminal for standard error: the test keeps its own end of the
    // terminal open, so that what the program wrote stays readable after it
    // has ended; the little it writes fits the terminal's buffer.
    int master = -1;
    int terminal = -1;
    if (err_to == Stderr::terminal) {
        master = posix_openpt(O_RDWR | O_NOCTTY);
        if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) return {"", "no pty", -1};
        terminal = open(ptsname(master), O_RDWR | O_NOCTTY);
        if (terminal < 0) return {"", "no pty", -1};
    }
    // A pipe without a reader: every write to it fails.
    int pipe_ends[2] = {-1, -1};
    if (out_to != Stdout::file) {
        if (pipe(pipe_ends) != 0) return {"", "no pipe", -1};
        // Closed before the fork, so neither process holds a reading end and the program's first
        // write already fails.
        close(pipe_ends[0]);
    }
    std::fflush(nullptr);
    pid_t child = fork();
    if (child == 0) {
        int out = out_to == Stdout::file
                      ? open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600)
                      : pipe_ends[1];
        // An ignored signal stays ignored across execve, and so does the signal mask set below.
        if (out_to == Stdout::closed_pipe_sigpipe_ignored) signal(SIGPIPE, SIG_IGN);
        if (out_to == Stdout::closed_pipe_sigpipe_blocked) {
            sigset_t blocked;
            sigemptyset(&blocked);
            sigaddset(&blocked, SIGPIPE);
            sigprocmask(SIG_BLOCK, &blocked, nullptr);
        }
        int err = err_to == Stderr::terminal
                      ? terminal
                      : open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (out < 0 || err < 0 || chdir(cwd.c_str()) != 0) _exit(127);
        if (!stdin_path.empty()) {
            // Opened after chdir, so a relative stdin_path is looked up in cwd.
            int in = open(stdin_path.c_str(), O_RDONLY);
            if (in < 0 || dup2(in, 0) < 0) _exit(127);
        }
        // The limit also covers standard output and standard error when they are captured in
        // files.
        if (file_size_limit != RLIM_INFINITY) {
            signal(SIGXFSZ, SIG_IGN);  // EFBIG instead of the end of the program
            struct rlimit cap = {file_size_limit, file_size_limit};
            if (setrlimit(RLIMIT_FSIZE, &cap) != 0) _exit(127);
        }
        dup2(out, 1);
        dup2(err, 2);
        execve(argv[0], argv.data(), envp.data());
        _exit(127);
    }
    if (pipe_ends[1] >= 0) close(pipe_ends[1]);
    int status = 0;
    waitpid(child, &status, 0);
    Result result;
    // Death by a signal is reported as a shell does: SIGPIPE, number 13, gives 141.
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    if (master >= 0) {
        // The parent still holds the terminal open, so a blocking read would wait forever once the
        // buffer is drained; non-blocking, it fails and ends the loop.
        fcntl(master, F_SETFL, fcntl(master, F_GETFL) | O_NONBLOCK);
        char buffer[4096];
        for (ssize_t got; (got = read(master, buffer, sizeof buffer)) > 0;)
            result.err.append(buffer, static_cast<size_t>(got));
        close(terminal);
        close(master);
    }
    if (out_to == Stdout::file) result.out = read_file(out_path);
    if (err_to == Stderr::file) result.err = read_file(err_path);
    return result;
}

}  // namespace vyrsdtest

// Handing a print job to the spooler or to the user's command: the child
// spawned with the job on its standard input, fed without blocking, and
// waited for until a deadline; a command still busy then is left to finish
// and reaped when it ends.
#include "print_job.h"

#include <cerrno>
#include <cstdint>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include "bounded_io.h"

extern char** environ;

namespace con {

namespace {

constexpr int CHILD_POLL_MS = 20;     // how often a child is looked at without a pidfd
constexpr int MAX_LEFT_RUNNING = 64;  // commands left to finish, reaped later

// Commands that outlived their wait, reaped when they end.
volatile pid_t left_running[MAX_LEFT_RUNNING];

void reap_left_running(int) {
    int saved = errno;
    for (auto& pid : left_running) {
        pid_t p = pid;
        if (p > 0 && waitpid(p, nullptr, WNOHANG) != 0) pid = 0;
    }
    errno = saved;
}

bool reaper_installed = false;  // the SIGCHLD handler that reaps them

void leave_running(pid_t pid) {
    if (!reaper_installed) {
        struct sigaction sa;
        memset(&sa, 0, sizeof sa);
        sa.sa_handler = reap_left_running;
        sigemptyset(&sa.sa_mask);
        sa.sa_flags = SA_RESTART | SA_NOCLDSTOP;
        reaper_installed = sigaction(SIGCHLD, &sa, nullptr) == 0;
    }
    for (auto& slot : left_running)
        if (slot == 0) {
            slot = pid;
            break;
        }
    reap_left_running(0);  // it may have ended before it was written down
}

// Writes the job into the child's input and closes it; false when the child
// ended, or the deadline or a signal came, before it took the whole job.
bool feed_child(pid_t pid, int fd, const char* job, size_t size, long deadline) {
    fcntl(fd, F_SETFL, O_NONBLOCK);
    size_t sent = 0;
    while (sent < size && ms_until(deadline) > 0) {
        ssize_t n = ::write(fd, job + sent, size - sent);
        if (n > 0) {
            sent += static_cast<size_t>(n);
            continue;
        }
        if (n < 0 && errno != EAGAIN && errno != EINTR) break;
        long wait = ms_until(deadline) < CHILD_POLL_MS ? ms_until(deadline) : CHILD_POLL_MS;
        if (wait_fd(fd, POLLOUT, static_cast<int>(wait)) == wait_result::stopped) break;
        siginfo_t info = {};
        if (waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == pid)
            break;  // ended: what is left will never be read
    }
    ::close(fd);
    return sent == size;
}

enum class child_end : uint8_t { exited, running, stopped };

// Waits for the child to end until the deadline; its status when it did.
child_end await_child(pid_t pid, long deadline, int* status) {
    int pidfd = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
    child_end end = child_end::running;
    for (;;) {
        if (waitpid(pid, status, WNOHANG) == pid) {
            end = child_end::exited;
            break;
        }
        long left = ms_until(deadline);
        if (left == 0) break;
        // Without a pidfd (an old kernel) the wait is a short sleep that
        // still hears the keyboard and the signals.
        int wait = static_cast<int>(pidfd >= 0 || left < CHILD_POLL_MS ? left : CHILD_POLL_MS);
        if (wait_fd(pidfd, POLLIN, wait) == wait_result::stopped) {
            end = child_end::stopped;
            break;
        }
    }
    if (pidfd >= 0) ::close(pidfd);
    return end;
}

// Sets the child's descriptors: the job on its input, and the spooler's
// "request id" chatter kept off the screen.
bool child_descriptors(posix_spawn_file_actions_t* actions, int input) {
    return posix_spawn_file_actions_adddup2(actions, input, 0) == 0 &&
           posix_spawn_file_actions_addopen(actions, 1, "/dev/null", O_WRONLY, 0) == 0 &&
           posix_spawn_file_actions_addopen(actions, 2, "/dev/null", O_WRONLY, 0) == 0;
}

pid_t spawn_printer(int input, const char* command) {
    posix_spawn_file_actions_t actions;
    if (posix_spawn_file_actions_init(&actions) != 0) return -1;
    posix_spawnattr_t attr;
    if (posix_spawnattr_init(&attr) != 0) {
        posix_spawn_file_actions_destroy(&actions);
        return -1;
    }
    // The child starts with the signals we catch or ignore at their defaults.
    sigset_t defaults;
    sigfillset(&defaults);
    bool ready = child_descriptors(&actions, input) && posix_spawnattr_setsigdefault(&attr, &defaults) == 0 &&
                 posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF) == 0;
    pid_t pid = -1;
    int rc = -1;
    if (ready && command != nullptr) {
        char* argv[] = {const_cast<char*>("sh"), const_cast<char*>("-c"), const_cast<char*>(command), nullptr};
        rc = posix_spawn(&pid, "/bin/sh", &actions, &attr, argv, environ);
    } else if (ready) {
        char* argv[] = {const_cast<char*>("lp"), const_cast<char*>("-o"),
                        const_cast<char*>("document-format=text/plain"), nullptr};
        rc = posix_spawnp(&pid, "lp", &actions, &attr, argv, environ);
    }
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    return rc == 0 ? pid : -1;
}

}  // namespace

bool hand_over_job(const char* job, size_t size, const char* command, int wait_ms) {
    reap_left_running(0);
    int pipe_fds[2];
    if (pipe2(pipe_fds, O_CLOEXEC) != 0) return false;
    pid_t pid = spawn_printer(pipe_fds[0], command);
    if (pid < 0) {
        ::close(pipe_fds[0]);
        ::close(pipe_fds[1]);
        return false;
    }
    long deadline = now_ms() + wait_ms;
    // The read end stays open here too, so that a reader that ends early
    // leaves its unread bytes in the pipe for us to see, instead of a signal.
    bool delivered = feed_child(pid, pipe_fds[1], job, size, deadline);
    int status = 0;
    child_end end = await_child(pid, deadline, &status);
    int unread = 0;
    if (end == child_end::exited && ioctl(pipe_fds[0], FIONREAD, &unread) != 0) unread = 1;
    ::close(pipe_fds[0]);
    if (end == child_end::exited)
        return delivered && unread == 0 && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    // A signal ends the program: the command is asked to end, not waited for.
    if (end == child_end::stopped) kill(pid, SIGTERM);
    leave_running(pid);
    // Still busy after the wait: the whole job is in its hands, or lost.
    return end == child_end::running && delivered;
}

}  // namespace con

// The printer stream. By default each job goes to the user's print spooler;
// LEAFTURN_PRINTER names a file or device, or with a leading "|" a command
// that takes each job on its standard input. No printer can hold the
// program for longer than JOB_WAIT_MS: a device or FIFO that takes nothing
// for that long loses the job, a command still busy then is left to finish.
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include "console.h"
#include "output.h"
#include "streams_internal.h"

extern char** environ;

namespace con {

namespace {

constexpr int JOB_WAIT_MS = 3000;         // the longest a job may hold the viewer
constexpr int CHILD_POLL_MS = 20;         // how often a child is looked at without a pidfd
constexpr size_t JOB_FIRST_SIZE = 65536;  // the job buffer's first allocation
constexpr int MAX_LEFT_RUNNING = 64;      // commands left to finish, reaped later

enum class printer_kind : uint8_t { unchosen, capture, path, command, spool };

struct printer_record {
    printer_kind kind;
    int fd;            // the printer file or device (path kind)
    bool failed;       // this job is lost: the rest of it is not tried
    printer_sink sink;
    // A spool or command job, handed over when it ends.
    char* job;
    size_t job_size, job_capacity;
};

printer_record printer_state = {printer_kind::unchosen, -1, false, nullptr, nullptr, 0, 0};
stream printer_stream = {-1, false, true, 0, {}, {}, {}};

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

void job_append(const uint8_t* bytes, size_t n) {
    printer_record& p = printer_state;
    if (p.job_size + n > p.job_capacity) {
        size_t capacity = p.job_capacity ? p.job_capacity : JOB_FIRST_SIZE;
        while (p.job_size + n > capacity) capacity *= 2;
        char* grown = static_cast<char*>(std::realloc(p.job, capacity));
        if (grown == nullptr) {
            p.failed = true;  // memory ran out: the job is incomplete
            return;
        }
        p.job = grown;
        p.job_capacity = capacity;
    }
    memcpy(p.job + p.job_size, bytes, n);
    p.job_size += n;
}

void printer_choose() {
    printer_record& p = printer_state;
    if (p.sink != nullptr) {
        p.kind = printer_kind::capture;
        return;
    }
    const char* setting = getenv("LEAFTURN_PRINTER");
    if (setting == nullptr || setting[0] == '\0') {
        p.kind = printer_kind::spool;
    } else if (setting[0] == '|') {
        p.kind = printer_kind::command;
    } else {
        // Appending, so that successive jobs follow each other; without
        // waiting, so that a FIFO nobody reads is a failed job, not a hang.
        p.fd = ::open(setting, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, 0666);
        if (p.fd < 0) {
            p.failed = true;  // not tried again until the next job
            return;
        }
        p.kind = printer_kind::path;
    }
}

// Writes the job into the child's input and closes it; false when the child
// ended, or the deadline or a signal came, before it took the whole job.
bool feed_child(pid_t pid, int fd, long deadline) {
    printer_record& p = printer_state;
    fcntl(fd, F_SETFL, O_NONBLOCK);
    size_t sent = 0;
    while (sent < p.job_size && ms_until(deadline) > 0) {
        ssize_t n = ::write(fd, p.job + sent, p.job_size - sent);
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
    return sent == p.job_size;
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

pid_t spawn_printer(int input) {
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
    if (ready && printer_state.kind == printer_kind::command) {
        const char* command = getenv("LEAFTURN_PRINTER") + 1;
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

// Runs the spooler or the user's command with the job on its standard input.
bool hand_over_job() {
    reap_left_running(0);
    int pipe_fds[2];
    if (pipe2(pipe_fds, O_CLOEXEC) != 0) return false;
    pid_t pid = spawn_printer(pipe_fds[0]);
    if (pid < 0) {
        ::close(pipe_fds[0]);
        ::close(pipe_fds[1]);
        return false;
    }
    long deadline = now_ms() + JOB_WAIT_MS;
    // The read end stays open here too, so that a reader that ends early
    // leaves its unread bytes in the pipe for us to see, instead of a signal.
    bool delivered = feed_child(pid, pipe_fds[1], deadline);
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

}  // namespace

void printer_write(const uint8_t* data, size_t size) {
    printer_record& p = printer_state;
    if (p.failed) return;
    if (p.kind == printer_kind::unchosen) printer_choose();
    if (p.failed) return;
    switch (p.kind) {
    case printer_kind::unchosen: break;
    case printer_kind::capture: p.sink(data, size); break;
    case printer_kind::path:
        if (!write_fd(p.fd, data, size, JOB_WAIT_MS)) p.failed = true;
        break;
    case printer_kind::command:
    case printer_kind::spool: job_append(data, size); break;
    }
}

stream* printer() { return &printer_stream; }

bool printer_job_end() {
    printer_record& p = printer_state;
    bool ok = !p.failed;
    if (ok && (p.kind == printer_kind::command || p.kind == printer_kind::spool)) ok = hand_over_job();
    p.job_size = 0;
    // A file or device that lost a job is opened anew for the next one; a
    // spool or command setting is read again at every job.
    if (!ok || p.kind != printer_kind::path) printer_reset();
    p.failed = false;
    return ok;
}

void printer_capture(printer_sink sink) {
    printer_state.sink = sink;
    printer_reset();
}

void printer_reset() {
    printer_record& p = printer_state;
    if (p.fd >= 0) ::close(p.fd);
    p.fd = -1;
    p.failed = false;
    p.kind = printer_kind::unchosen;
    p.job_size = 0;
}

}  // namespace con

// The document file and the printer stream. The printer goes to the user's
// print spooler by default; LEAFTURN_PRINTER names a file or device, or with
// a leading "|" a command that takes each job on its standard input.
#include <cerrno>
#include <csignal>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cstdint>
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include "console.h"
#include "streams_internal.h"

extern char** environ;

namespace con {

enum class printer_kind : uint8_t { none, capture, path, command, spool };

struct stream {
    int fd;              // the open file, or -1 for the printer
    bool failed;         // a write has failed since the last check
    bool is_printer;
    size_t used;         // bytes waiting in buffer
    uint8_t buffer[8192];
};

namespace {

stream printer_stream = {-1, false, true, 0, {}};
printer_kind kind = printer_kind::none;
printer_sink capture_sink = nullptr;

// A spool or command job, handed over when it ends.
struct job_buffer {
    char* data;
    size_t size, capacity;
    bool lost;  // memory ran out: the job is incomplete
};
job_buffer job;

void job_append(const uint8_t* bytes, size_t n) {
    if (job.size + n > job.capacity) {
        size_t capacity = job.capacity ? job.capacity : 65536;
        while (job.size + n > capacity) capacity *= 2;
        char* grown = static_cast<char*>(std::realloc(job.data, capacity));
        if (grown == nullptr) {
            job.lost = true;
            return;
        }
        job.data = grown;
        job.capacity = capacity;
    }
    memcpy(job.data + job.size, bytes, n);
    job.size += n;
}

void job_clear() {
    job.size = 0;
    job.lost = false;
}
bool (*interrupted)() = nullptr;

bool stop_waiting() { return interrupted != nullptr && interrupted(); }

bool flush_buffer(stream* s) {
    bool ok = write_all(s->fd, s->buffer, s->used);
    s->used = 0;
    return ok;
}

void printer_choose() {
    if (capture_sink != nullptr) {
        kind = printer_kind::capture;
        return;
    }
    const char* setting = getenv("LEAFTURN_PRINTER");
    if (setting == nullptr || setting[0] == '\0') {
        kind = printer_kind::spool;
    } else if (setting[0] == '|') {
        kind = printer_kind::command;
    } else {
        kind = printer_kind::path;
        // Appending and unbuffered, so that successive jobs follow each other.
        printer_stream.fd = ::open(setting, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOCTTY, 0666);
        if (printer_stream.fd < 0) kind = printer_kind::none;
    }
}

void printer_write(const uint8_t* data, size_t size) {
    if (kind == printer_kind::none) printer_choose();
    switch (kind) {
    case printer_kind::none: printer_stream.failed = true; break;
    case printer_kind::capture: capture_sink(data, size); break;
    case printer_kind::path:
        if (!write_all(printer_stream.fd, data, size)) printer_stream.failed = true;
        break;
    case printer_kind::command:
    case printer_kind::spool: job_append(data, size); break;
    }
}

// Writes the job to the child's input and closes it; false when the child
// ended before it took the whole job.
bool feed_child(pid_t pid, int fd) {
    fcntl(fd, F_SETFL, O_NONBLOCK);
    size_t sent = 0;
    while (sent < job.size) {
        struct pollfd p = {fd, POLLOUT, 0};
        if (poll(&p, 1, 50) > 0) {
            ssize_t n = ::write(fd, job.data + sent, job.size - sent);
            if (n > 0) sent += static_cast<size_t>(n);
            else if (n < 0 && errno != EAGAIN && errno != EINTR) break;
        }
        siginfo_t info = {};
        if (waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == pid)
            break;  // ended: what is left will never be read
        if (stop_waiting()) break;
    }
    ::close(fd);
    return sent == job.size;
}

// Runs the spooler or the user's command with the job on its standard input.
bool hand_over_job() {
    int pipe_fds[2];
    if (pipe2(pipe_fds, O_CLOEXEC) != 0) return false;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipe_fds[0], 0);
    // The spooler's "request id" chatter must not land on the screen.
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    posix_spawnattr_setsigdefault(&attr, &defaults);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF);

    pid_t pid = -1;
    int rc;
    if (kind == printer_kind::command) {
        const char* command = getenv("LEAFTURN_PRINTER") + 1;
        char* argv[] = {const_cast<char*>("sh"), const_cast<char*>("-c"), const_cast<char*>(command), nullptr};
        rc = posix_spawn(&pid, "/bin/sh", &actions, &attr, argv, environ);
    } else {
        char* argv[] = {const_cast<char*>("lp"), const_cast<char*>("-o"),
                        const_cast<char*>("document-format=text/plain"), nullptr};
        rc = posix_spawnp(&pid, "lp", &actions, &attr, argv, environ);
    }
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    if (rc != 0) {
        ::close(pipe_fds[0]);
        ::close(pipe_fds[1]);
        return false;
    }
    // The read end stays open here too, so that a reader that ends early
    // leaves its unread bytes in the pipe for us to see, instead of a signal.
    bool delivered = feed_child(pid, pipe_fds[1]);
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        // A command that hangs must not keep the program from ending.
        if (stop_waiting()) {
            kill(pid, SIGTERM);
            delivered = false;
        }
    }
    int unread = 0;
    if (ioctl(pipe_fds[0], FIONREAD, &unread) != 0) unread = 1;
    ::close(pipe_fds[0]);
    return delivered && unread == 0 && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

void stream_write(stream* s, const void* data, size_t size) {
    if (s->is_printer) {
        printer_write(static_cast<const uint8_t*>(data), size);
        return;
    }
    if (s->used + size > sizeof s->buffer && !flush_buffer(s)) s->failed = true;
    if (size > sizeof s->buffer) {
        if (!write_all(s->fd, data, size)) s->failed = true;
        return;
    }
    memcpy(s->buffer + s->used, data, size);
    s->used += size;
}

}  // namespace

bool write_all(int fd, const void* data, size_t size) {
    const char* p = static_cast<const char*>(data);
    while (size > 0) {
        ssize_t n = ::write(fd, p, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        p += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

stream* fopen(const char* name) {
    int fd = ::open(name, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOCTTY, 0666);
    if (fd < 0) return nullptr;
    stream* s = static_cast<stream*>(std::malloc(sizeof(stream)));
    if (s == nullptr) {
        ::close(fd);
        return nullptr;
    }
    s->fd = fd;
    s->failed = false;
    s->is_printer = false;
    s->used = 0;
    return s;
}

void fprintf(stream* s, const char* format, ...) {
    char text[512];
    va_list args, again;
    va_start(args, format);
    va_copy(again, args);
    int n = vsnprintf(text, sizeof text, format, args);
    va_end(args);
    if (n < 0) {
        s->failed = true;
    } else if (static_cast<size_t>(n) < sizeof text) {
        stream_write(s, text, static_cast<size_t>(n));
    } else {
        char* long_text = static_cast<char*>(std::malloc(static_cast<size_t>(n) + 1));
        if (long_text == nullptr) {
            s->failed = true;
        } else {
            vsnprintf(long_text, static_cast<size_t>(n) + 1, format, again);
            stream_write(s, long_text, static_cast<size_t>(n));
            std::free(long_text);
        }
    }
    va_end(again);
}

void putc(int byte, stream* s) {
    uint8_t b = static_cast<uint8_t>(byte);
    stream_write(s, &b, 1);
}

bool fclose(stream* s) {
    bool ok = !s->failed;
    if (!flush_buffer(s)) ok = false;
    if (::close(s->fd) != 0) ok = false;
    std::free(s);
    return ok;
}

stream* printer() { return &printer_stream; }

bool printer_job_end() {
    bool ok = !printer_stream.failed && !job.lost;
    if (kind == printer_kind::command || kind == printer_kind::spool) ok = hand_over_job() && ok;
    job_clear();
    printer_stream.failed = false;
    // A printer that could not be opened is tried again on the next job.
    if (kind == printer_kind::none || kind == printer_kind::command || kind == printer_kind::spool)
        kind = printer_kind::none;
    return ok;
}

void printer_capture(printer_sink sink) {
    capture_sink = sink;
    printer_reset();
}

void printer_reset() {
    if (printer_stream.fd >= 0) ::close(printer_stream.fd);
    printer_stream.fd = -1;
    printer_stream.failed = false;
    kind = printer_kind::none;
    job_clear();
}

void printer_interrupt_check(bool (*check)()) { interrupted = check; }

}  // namespace con

// The one writer for descriptors that can block (the terminal, a printer
// device or FIFO, a command's pipe): it polls for room instead of sleeping
// in write, so that no stalled reader can hold the program for good.
#include "bounded_io.h"

#include <cerrno>
#include <ctime>
#include <poll.h>
#include <unistd.h>

namespace con {
namespace {

wait_hooks hooks = {nullptr, -1, nullptr, -1, nullptr};

bool stop_now() { return hooks.must_stop != nullptr && hooks.must_stop(); }

}  // namespace

void set_wait_hooks(const wait_hooks& h) { hooks = h; }

long now_ms() {
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<long>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

long ms_until(long deadline_ms) {
    long left = deadline_ms - now_ms();
    return left > 0 ? left : 0;
}

wait_result wait_fd(int fd, short events, int timeout_ms) {
    long deadline = timeout_ms == WAIT_FOREVER ? 0 : now_ms() + timeout_ms;
    for (;;) {
        if (stop_now()) return wait_result::stopped;
        // Unused entries have fd -1, which poll passes over.
        struct pollfd p[3] = {{fd, events, 0},
                              {hooks.keyboard != nullptr ? hooks.keyboard_fd : -1, POLLIN, 0},
                              {hooks.drain != nullptr ? hooks.wake_fd : -1, POLLIN, 0}};
        int wait = timeout_ms == WAIT_FOREVER ? -1 : static_cast<int>(ms_until(deadline));
        int ready = poll(p, 3, wait);
        if (ready < 0 && errno != EINTR) return wait_result::timed_out;
        if (ready > 0 && p[0].revents != 0) return wait_result::ready;
        // Keys typed meanwhile are taken now, so that Ctrl-B is heard.
        if (ready > 0 && p[1].revents != 0) hooks.keyboard();
        if (ready > 0 && p[2].revents != 0) hooks.drain();
        if (timeout_ms != WAIT_FOREVER && ms_until(deadline) == 0) return wait_result::timed_out;
    }
}

bool write_fd(int fd, const void* data, size_t size, int stall_ms) {
    const char* p = static_cast<const char*>(data);
    while (size > 0) {
        ssize_t n = ::write(fd, p, size);
        if (n > 0) {
            p += n;
            size -= static_cast<size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR) {
            if (stop_now()) return false;
            continue;
        }
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            if (wait_fd(fd, POLLOUT, stall_ms) != wait_result::ready) return false;
            continue;
        }
        return false;
    }
    return true;
}

}  // namespace con

// Writing to descriptors that may block: short writes retried, every wait
// bounded or broken off by a terminating signal, and the keyboard still
// heard while a printer or a pipe holds the program up.
#pragma once

#include <cstddef>

namespace con {

constexpr int WAIT_FOREVER = -1;

// What a wait hears besides its own descriptor; the terminal sets them.
struct wait_hooks {
    bool (*must_stop)();  // a terminating signal has come: give up at once
    int keyboard_fd;      // read while waiting (-1: none)
    void (*keyboard)();   // takes the keyboard's bytes; may end the program
    int wake_fd;          // readable when a signal came (-1: none)
    void (*drain)();      // empties it
};
void set_wait_hooks(const wait_hooks& hooks);

enum class wait_result : signed char { ready, timed_out, stopped };

// Waits until fd has one of events (poll's), at most timeout_ms.
[[nodiscard]] wait_result wait_fd(int fd, short events, int timeout_ms);
// Milliseconds left until deadline_ms of the monotonic clock (0 when past).
long ms_until(long deadline_ms);
long now_ms();

// Writes every byte to fd, non-blocking or not. A wait for room longer
// than stall_ms with nothing taken, or a terminating signal, gives up.
[[nodiscard]] bool write_fd(int fd, const void* data, size_t size, int stall_ms);

}  // namespace con

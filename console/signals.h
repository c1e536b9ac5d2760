// The signals the terminal console answers. Handlers only record, except
// those of the crash signals, which restore the terminal on the spot and
// then let the signal do its default (a core dump).
#pragma once

#include <csignal>
#include <sys/types.h>

namespace con {

struct signal_flags {
    volatile sig_atomic_t ending;   // a terminating signal to end with, 0: none
    volatile sig_atomic_t stop;     // SIGTSTP: give the terminal back and stop
    volatile sig_atomic_t resumed;  // SIGCONT: set the terminal up again
    volatile sig_atomic_t resized;  // SIGWINCH
};
extern signal_flags signal_state;
// True when a handler recorded anything above.
bool signal_recorded();

// Installs every handler. restore must be async-signal-safe: it gives the
// terminal back from inside a crash handler.
void signals_install(void (*restore)());

// Readable once a handler has recorded something: every wait polls it, so
// that a signal that comes just before the wait still ends it.
int signal_wake_fd();
// Empties it; the flags above tell what came.
void signal_drain();

// A read that sleeps in read() itself, not in poll: a reader woken from
// read is answered a few microseconds sooner. fd must be a blocking
// descriptor of its own, which a handler makes non-blocking where it comes
// between the look at the flags and the read, so that the read returns at
// once; the descriptor is blocking again on return. -1 with EINTR or EAGAIN:
// a signal came; the flags above tell which.
ssize_t signal_aware_read(int fd, void* bytes, size_t size);

// Ends the process as sig does by default (after the terminal is given back).
[[noreturn]] void signal_end_with(int sig);

// Stops the process as the stop key would, and returns once it continues.
void signal_stop_self();

}  // namespace con

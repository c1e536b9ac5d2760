// Every signal whose default ends the process is caught, so that none can
// leave the terminal raw: the terminating ones end the program at its next
// wait, the crash ones restore the terminal at once. SIGKILL and SIGSTOP
// cannot be caught; SIGPIPE and SIGXFSZ are ignored, so that a broken pipe
// or a file-size limit is a failed write (an error shown), not an end.
#include "signals.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace con {

signal_flags signal_state = {0, 0, 0, 0};

namespace {

void (*emergency_restore)() = nullptr;

constexpr int ENDING[] = {SIGHUP,  SIGINT,    SIGQUIT,  SIGUSR1, SIGUSR2, SIGALRM, SIGTERM,
                          SIGSTKFLT, SIGVTALRM, SIGPROF, SIGIO,   SIGPWR};
constexpr int CRASHING[] = {SIGILL, SIGTRAP, SIGABRT, SIGBUS, SIGFPE, SIGSEGV, SIGXCPU, SIGSYS};
constexpr int IGNORED[] = {SIGPIPE, SIGXFSZ};

int wake_pipe[2] = {-1, -1};

// The descriptor a signal_aware_read sleeps in, while it may (-1: none).
volatile sig_atomic_t reading_fd = -1;
volatile sig_atomic_t reader_unblocked = 0;

void wake() {
    int saved = errno;
    int fd = reading_fd;
    if (fd >= 0) {
        reader_unblocked = 1;
        fcntl(fd, F_SETFL, O_NONBLOCK);  // a read not yet begun returns at once
    }
    ssize_t ignored = write(wake_pipe[1], "", 1);  // a full pipe wakes the waits already
    (void)ignored;
    errno = saved;
}

void record_ending(int sig) {
    signal_state.ending = sig;
    wake();
}
void record_stop(int) {
    signal_state.stop = 1;
    wake();
}
void record_resumed(int) {
    signal_state.resumed = 1;
    wake();
}
void record_resize(int) {
    signal_state.resized = 1;
    wake();
}

void crash_handler(int sig) {
    if (emergency_restore != nullptr) emergency_restore();
    raise(sig);  // installed with SA_RESETHAND: the default action now
}

void install(int sig, void (*handler)(int), int flags) {
    struct sigaction sa;
    memset(&sa, 0, sizeof sa);
    sa.sa_handler = handler;
    sigemptyset(&sa.sa_mask);
    // No SA_RESTART: a blocked key read or write must wake up to look.
    sa.sa_flags = flags;
    sigaction(sig, &sa, nullptr);
}

void set_default(int sig) {
    signal(sig, SIG_DFL);
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, sig);
    sigprocmask(SIG_UNBLOCK, &set, nullptr);
}

}  // namespace

bool signal_recorded() {
    return signal_state.ending != 0 || signal_state.stop || signal_state.resumed || signal_state.resized;
}

int signal_wake_fd() { return wake_pipe[0]; }

void signal_drain() {
    char bytes[64];
    while (read(wake_pipe[0], bytes, sizeof bytes) > 0) {
    }
}

ssize_t signal_aware_read(int fd, void* bytes, size_t size) {
    reading_fd = fd;
    ssize_t n = -1;
    errno = EINTR;
    if (!signal_recorded()) n = read(fd, bytes, size);
    int saved = errno;
    reading_fd = -1;
    if (reader_unblocked) {
        reader_unblocked = 0;
        fcntl(fd, F_SETFL, 0);
    }
    errno = saved;
    return n;
}

void signals_install(void (*restore)()) {
    emergency_restore = restore;
    if (wake_pipe[0] < 0 && pipe2(wake_pipe, O_NONBLOCK | O_CLOEXEC) != 0) wake_pipe[0] = wake_pipe[1] = -1;
    for (int sig : ENDING) install(sig, record_ending, 0);
    // The real-time signals end a process by default too.
    for (int sig = SIGRTMIN; sig <= SIGRTMAX; ++sig) install(sig, record_ending, 0);
    for (int sig : CRASHING) install(sig, crash_handler, SA_RESETHAND);
    for (int sig : IGNORED) signal(sig, SIG_IGN);
    install(SIGTSTP, record_stop, 0);
    install(SIGCONT, record_resumed, 0);
    install(SIGWINCH, record_resize, 0);
}

void signal_end_with(int sig) {
    set_default(sig);
    raise(sig);
    _exit(128 + sig);
}

void signal_stop_self() {
    signal_state.resumed = 0;
    set_default(SIGTSTP);
    raise(SIGTSTP);
    // A process group with no shell to resume it ignores SIGTSTP: stop anyway.
    if (!signal_state.resumed) raise(SIGSTOP);
    install(SIGTSTP, record_stop, 0);
    signal_state.stop = 0;
}

}  // namespace con

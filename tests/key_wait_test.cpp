// The key wait that sleeps in read itself: every signal must still end it,
// and the descriptor must be blocking again whatever the handler did.
// Each case runs in a child of its own, whose handlers are the program's.
#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <sys/time.h>
#include <unistd.h>

#include "console/signals.h"

namespace {

void no_restore() {}

bool blocking(int fd) { return (fcntl(fd, F_GETFL) & O_NONBLOCK) == 0; }

void tick_every(long micros) {
    itimerval t = {{0, micros}, {0, micros}};
    setitimer(ITIMER_REAL, &t, nullptr);
}

// Exits 0 when every step held, or with the number of the step that failed.
[[noreturn]] void signal_cases() {
    con::signals_install(no_restore);
    int p[2];
    if (pipe(p) != 0) _exit(10);
    char byte = 0;

    // A signal recorded before the call: nothing is read, nothing waited for.
    if (write(p[1], "k", 1) != 1) _exit(11);
    con::signal_state.resized = 1;
    if (con::signal_aware_read(p[0], &byte, 1) != -1 || errno != EINTR) _exit(1);
    con::signal_state.resized = 0;
    if (con::signal_aware_read(p[0], &byte, 1) != 1 || byte != 'k') _exit(2);

    // A signal while it sleeps ends the read; the descriptor blocks again.
    tick_every(50000);
    ssize_t n = con::signal_aware_read(p[0], &byte, 1);
    if (n != -1 || (errno != EINTR && errno != EAGAIN) || con::signal_state.ending != SIGALRM) _exit(3);
    if (!blocking(p[0])) _exit(4);

    // A storm of signals: wherever one comes, before the read, in it or
    // after it, every read returns and leaves the descriptor blocking.
    tick_every(20);
    for (int i = 0; i < 20000; ++i) {
        con::signal_state.ending = 0;
        if (i % 2 == 0 && write(p[1], "k", 1) != 1) _exit(12);
        n = con::signal_aware_read(p[0], &byte, 1);
        if (n < 0 && errno != EINTR && errno != EAGAIN) _exit(5);
        if (!blocking(p[0])) _exit(6);
    }
    _exit(0);
}

TEST(KeyWait, EverySignalEndsTheReadAndTheDescriptorBlocksAgain) {
    EXPECT_EXIT(signal_cases(), testing::ExitedWithCode(0), "");
}

}  // namespace

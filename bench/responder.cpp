// A stand-in for a program that answers each key with a fixed answer: it
// waits for a key as the program does, asleep in a read of its terminal,
// works for a given time and writes the answer, in one write, or with its
// first bytes written before the work, as less writes the start of its
// answer before the rest:
//   responder BYTES [WORK_US [FIRST_BYTES]]    ("q" ends it)
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <termios.h>
#include <unistd.h>

namespace {

constexpr int LONGEST_ANSWER = 4096;
constexpr long LONGEST_WORK_US = 1000000;

long now_ns() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return ts.tv_sec * 1000000000L + ts.tv_nsec;
}

// Busy, as work is: a sleep would give the processor away.
void work_for(long micros) {
    long until = now_ns() + micros * 1000;
    while (now_ns() < until) {
    }
}

}  // namespace

int main(int argc, char** argv) {
    int bytes = argc > 1 ? atoi(argv[1]) : 0;
    long work_us = argc > 2 ? atol(argv[2]) : 0;
    int first = argc > 3 ? atoi(argv[3]) : 0;
    if (bytes <= 0 || bytes > LONGEST_ANSWER || work_us < 0 || work_us > LONGEST_WORK_US || first < 0 ||
        first >= bytes)
        return 2;
    termios saved;
    if (tcgetattr(0, &saved) != 0) return 1;
    termios raw = saved;
    raw.c_iflag &= ~static_cast<tcflag_t>(ICRNL | IXON);
    raw.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO | ISIG | IEXTEN);
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    tcsetattr(0, TCSANOW, &raw);
    static char answer[LONGEST_ANSWER];
    memset(answer, 'x', sizeof answer);
    if (write(1, "ready", 5) != 5) return 1;
    for (;;) {
        char key[64];
        ssize_t n = read(0, key, sizeof key);
        if (n <= 0 || memchr(key, 'q', static_cast<size_t>(n)) != nullptr) break;
        if (first > 0 && write(1, answer, static_cast<size_t>(first)) < 0) break;
        work_for(work_us);
        if (write(1, answer + first, static_cast<size_t>(bytes - first)) < 0) break;
    }
    tcsetattr(0, TCSANOW, &saved);
    return 0;
}

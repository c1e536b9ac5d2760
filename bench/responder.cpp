// The fastest a program that answers each key with one write can be: it
// waits as the program does (its terminal and a pipe of its own), reads the
// key and writes a fixed answer at once, with no work between:
//   no_work_responder BYTES    ("q" ends it)
#include <cstdlib>
#include <cstring>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

namespace {

constexpr int LONGEST_ANSWER = 4096;

}  // namespace

int main(int argc, char** argv) {
    int bytes = argc > 1 ? atoi(argv[1]) : 0;
    if (bytes <= 0 || bytes > LONGEST_ANSWER) return 2;
    termios saved;
    if (tcgetattr(0, &saved) != 0) return 1;
    termios raw = saved;
    raw.c_iflag &= ~static_cast<tcflag_t>(ICRNL | IXON);
    raw.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO | ISIG | IEXTEN);
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    tcsetattr(0, TCSANOW, &raw);
    int wake[2];
    if (pipe(wake) != 0) return 1;
    static char answer[LONGEST_ANSWER];
    memset(answer, 'x', sizeof answer);
    if (write(1, "ready", 5) != 5) return 1;
    for (;;) {
        pollfd p[2] = {{0, POLLIN, 0}, {wake[0], POLLIN, 0}};
        if (poll(p, 2, -1) < 0) continue;
        char key[64];
        ssize_t n = read(0, key, sizeof key);
        if (n <= 0 || memchr(key, 'q', static_cast<size_t>(n)) != nullptr) break;
        if (write(1, answer, static_cast<size_t>(bytes)) < 0) break;
    }
    tcsetattr(0, TCSANOW, &saved);
    return 0;
}

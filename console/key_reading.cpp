// The terminal console's key reading: the terminal's bytes decoded into a
// queue of key codes, the escape delay, and the signals acted on between keys.
#include <cerrno>
#include <csignal>
#include <poll.h>
#include <unistd.h>

#include "key_decoder.h"
#include "signals.h"
#include "terminal_state.h"

namespace con {
namespace {

constexpr size_t KEY_READ_BYTES = 64;

using namespace terminal_detail;

// A key's codes go in whole or not at all, so that no scan code is split off.
void queue_push(const uint8_t* codes, int n) {
    if (term_state.queue_count + n > static_cast<int>(sizeof term_state.queue)) return;
    for (int i = 0; i < n; ++i) {
        term_state.queue[(term_state.queue_head + term_state.queue_count) % sizeof term_state.queue] = codes[i];
        ++term_state.queue_count;
    }
}

int queue_pop() {
    int code = term_state.queue[term_state.queue_head];
    term_state.queue_head = (term_state.queue_head + 1) % static_cast<int>(sizeof term_state.queue);
    --term_state.queue_count;
    return code;
}

// Decodes the terminal's bytes into the queue; true when the quit key was
// among them (as a key of its own, not a scan code).
bool decode_key_bytes(const uint8_t* bytes, ssize_t n) {
    bool quit = false;
    for (ssize_t i = 0; i < n; ++i) {
        uint8_t out[4];
        int count = key_decoder_feed(&term_state.keys, bytes[i], out);
        for (int k = 0; k < count; ++k) {
            if (out[k] == 0) ++k;  // an extended key's scan code follows
            else if (out[k] == QUIT_KEY) quit = true;
        }
        queue_push(out, count);
    }
    return quit;
}

// As many bytes as the queue has room for.
size_t key_room() {
    // Each byte can complete at most four codes.
    size_t room = (sizeof term_state.queue - static_cast<size_t>(term_state.queue_count)) / 4;
    if (room > KEY_READ_BYTES) room = KEY_READ_BYTES;
    return room == 0 ? 1 : room;  // a full queue still hears the quit key
}

// Reads what the terminal has and decodes it; true when the quit key came.
bool take_key_bytes() {
    uint8_t bytes[KEY_READ_BYTES];
    ssize_t n = read(term_state.fd, bytes, key_room());
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) return false;
    if (n <= 0) end_by_signal(SIGHUP);  // the terminal has gone
    return decode_key_bytes(bytes, n);
}

// The wait for a key where nothing else is waited for: asleep in read.
void read_keys_blocking() {
    uint8_t bytes[KEY_READ_BYTES];
    make_answers_ahead();
    ssize_t n = signal_aware_read(term_state.key_fd, bytes, key_room());
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) {
        signal_drain();  // the flags tell; the pipe would only wake a later wait
        return;
    }
    if (n <= 0) end_by_signal(SIGHUP);
    (void)decode_key_bytes(bytes, n);
    send_answer_ahead();
}

void read_keys() {
    if (term_state.key_fd >= 0 && term_state.banner_used == 0 && !key_decoder_pending(&term_state.keys)) {
        read_keys_blocking();
        return;
    }
    struct pollfd p[3] = {
        {term_state.fd, POLLIN, 0}, {signal_wake_fd(), POLLIN, 0}, {term_state.banner_used > 0 ? 1 : -1, POLLOUT, 0}};
    int wait = key_decoder_pending(&term_state.keys) ? ESC_DELAY_MS : -1;
    int ready = poll(p, 3, wait);
    if (ready == 0) {
        uint8_t out[4];
        queue_push(out, key_decoder_timeout(&term_state.keys, out));
        return;
    }
    if (p[1].revents != 0) signal_drain();  // emptied before the caller looks at the flags again
    if (ready < 0 || p[1].revents != 0) return;  // a signal: the caller looks at it
    if (p[2].revents != 0) flush_banner(0);
    if (p[0].revents != 0) (void)take_key_bytes();
}

// What the signal handlers recorded, acted on.
void act_on_signals() {
    // A stop or a new size changes what the program's next move would be;
    // bytes already sent ahead are settled at the next flush.
    forget_answers_ahead();
    if (signal_state.ending != 0) end_by_signal(signal_state.ending);
    if (signal_state.stop) suspend();
    if (signal_state.resumed) {
        signal_state.resumed = 0;
        take_terminal();
    }
    if (signal_state.resized) follow_resize();
}

}  // namespace

namespace terminal_detail {

// Keys typed while a printer holds the program: kept for later, except
// the quit key, which is obeyed at once.
void keys_while_waiting() {
    if (take_key_bytes()) exit(1);
}

}  // namespace terminal_detail

// A recorded signal is acted on before the next key is returned. Keys that
// wait go out together: the screen is sent when none is left. The flags are
// looked at after the last thing that empties the wake pipe, so that a
// signal from then on wakes the wait.
int getch() {
    for (;;) {
        if (signal_recorded()) {
            act_on_signals();
            continue;
        }
        if (term_state.queue_count > 0) {
            forget_answers_ahead();
            return queue_pop();
        }
        flush();
        if (signal_recorded()) continue;  // a wait in the flush may have emptied the pipe
        read_keys();
    }
}

}  // namespace con

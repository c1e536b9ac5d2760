// An answer told ahead of its key: the program says how it would answer a
// key, the answer is drawn while it waits, on a picture put back as it was
// after, and its bytes go out as soon as that key is read. The program's own
// bytes for the key must then begin with them; where they do not, the
// terminal's picture is taken as unknown and sent whole.
#include <cstring>
#include <unistd.h>

#include "render.h"
#include "terminal_state.h"

namespace con {

using namespace terminal_detail;

void expect_key(int code, void (*draw)(int code, void* context), void* context) {
    if (term_state.ahead_count == KEYS_TOLD_AHEAD) return;
    answer_ahead& a = term_state.ahead[term_state.ahead_count++];
    a.code = code;
    a.draw = draw;
    a.context = context;
    a.length = 0;
}

namespace terminal_detail {

void made_ahead(const char* bytes, size_t n) {
    answer_ahead& a = *term_state.making;
    size_t room = sizeof a.bytes - a.length;
    if (n > room) n = room;
    memcpy(a.bytes + a.length, bytes, n);
    a.length += n;
}

void make_answers_ahead() {
    // A key pressed again is the likely one: where it is told, only its
    // answer is made, so that a run of presses makes one each.
    bool again = false;
    for (int i = 0; i < term_state.ahead_count; ++i)
        if (term_state.ahead[i].code == term_state.last_code) again = true;
    for (int i = 0; i < term_state.ahead_count; ++i) {
        answer_ahead& a = term_state.ahead[i];
        a.length = 0;
        // Only an answer that is the first change since the picture was sent.
        if ((again && a.code != term_state.last_code) || term_state.dirty || !render_try_begin()) continue;
        term_state.making = &a;
        a.draw(a.code, a.context);
        if (term_state.dirty) {
            size_t n;
            const char* bytes = render_flush(&n);
            made_ahead(bytes, n);
        }
        term_state.making = nullptr;
        term_state.dirty = false;
        render_try_end();
    }
}

void send_answer_ahead() {
    // Only a key read alone, onto an empty queue and a picture all sent.
    int head = term_state.queue_head, count = term_state.queue_count;
    int code = -1;
    if (count == 1 && term_state.queue[head] != 0) code = term_state.queue[head];
    if (count == 2 && term_state.queue[head] == 0)
        code = 256 + term_state.queue[(head + 1) % static_cast<int>(sizeof term_state.queue)];
    term_state.last_code = code;
    for (int i = 0; i < term_state.ahead_count && !term_state.dirty; ++i) {
        const answer_ahead& a = term_state.ahead[i];
        if (a.code != code || a.length == 0) continue;
        ssize_t taken = write(term_state.fd, a.bytes, a.length);
        if (taken <= 0) return;
        memcpy(term_state.sent_ahead, a.bytes, static_cast<size_t>(taken));
        term_state.sent_ahead_length = static_cast<size_t>(taken);
        term_state.sent_ahead_taken = 0;
        return;
    }
}

void forget_answers_ahead() { term_state.ahead_count = 0; }

size_t taken_ahead(const char* bytes, size_t n) {
    size_t left = term_state.sent_ahead_length - term_state.sent_ahead_taken;
    if (left == 0) return 0;
    size_t k = n < left ? n : left;
    if (memcmp(bytes, term_state.sent_ahead + term_state.sent_ahead_taken, k) != 0) {
        term_state.sent_ahead_length = term_state.sent_ahead_taken = 0;
        render_lost();
        term_state.dirty = true;
        return n;
    }
    term_state.sent_ahead_taken += k;
    if (term_state.sent_ahead_taken == term_state.sent_ahead_length)
        term_state.sent_ahead_length = term_state.sent_ahead_taken = 0;
    return k;
}

void settle_ahead() {
    if (term_state.sent_ahead_taken == term_state.sent_ahead_length) return;
    term_state.sent_ahead_length = term_state.sent_ahead_taken = 0;
    render_lost();
    term_state.dirty = true;
}

}  // namespace terminal_detail
}  // namespace con

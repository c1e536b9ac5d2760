// An answer told ahead of its key: the program says how it would answer a
// key, the answer is drawn while it waits, on a picture put back as it was
// after, and its bytes go out as soon as that key is read. The program's own
// bytes for the key must then begin with them; where they do not, the
// terminal's picture is taken as unknown and sent whole.
#include <cstring>
#include <poll.h>
#include <unistd.h>

#include "render.h"
#include "signals.h"
#include "terminal_state.h"

namespace con {

using namespace terminal_detail;

void expect_key(int code, bool page, void (*draw)(int code, void* context), void* context) {
    if (term_state.ahead_count == KEYS_TOLD_AHEAD) return;
    answer_ahead& a = term_state.ahead[term_state.ahead_count++];
    a.code = code;
    a.page = page;
    a.draw = draw;
    a.context = context;
    a.length = 0;
}

namespace terminal_detail {

void made_ahead(const char* bytes, size_t n) {
    size_t room = sizeof term_state.answers_made - term_state.answers_used;
    if (n > room) n = room;
    memcpy(term_state.answers_made + term_state.answers_used, bytes, n);
    term_state.answers_used += n;
    term_state.making->length += n;
}

namespace {

answer_ahead* told(int code) {
    for (int i = 0; i < term_state.ahead_count; ++i)
        if (term_state.ahead[i].code == code) return &term_state.ahead[i];
    return nullptr;
}

void make_answer(answer_ahead& a) {
    // Only an answer that is the first change since the picture was sent.
    if (term_state.dirty || !render_try_begin()) return;
    term_state.making = &a;
    a.bytes = term_state.answers_made + term_state.answers_used;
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

// A key typed, or a signal, while answers are made: the rest are not, so
// that no key waits for more than one answer it may not need.
bool more_waits() {
    if (signal_recorded()) return true;
    struct pollfd p = {term_state.key_fd, POLLIN, 0};
    return poll(&p, 1, 0) > 0;
}

}  // namespace

void make_answers_ahead() {
    // Bytes that went out ahead are compared until they are settled: none
    // is made over them.
    if (term_state.sent_ahead_length != 0) return;
    term_state.answers_used = 0;
    for (int i = 0; i < term_state.ahead_count; ++i) term_state.ahead[i].length = 0;
    // After a page, or a key not told, any key may come next: every answer,
    // the key's own last, for its work to be the one kept. After a step only
    // its own, so that a run of steps makes one each; but a step that goes
    // no further (its answer sends nothing) is followed by another key.
    answer_ahead* pressed = told(term_state.last_code);
    bool step = pressed != nullptr && !pressed->page;
    if (step) {
        if (more_waits()) return;
        make_answer(*pressed);
        if (pressed->length != 0) return;
    }
    for (int i = 0; i < term_state.ahead_count; ++i) {
        if (&term_state.ahead[i] == pressed) continue;
        if (more_waits()) return;
        make_answer(term_state.ahead[i]);
    }
    if (pressed != nullptr && !step && !more_waits()) make_answer(*pressed);
}

void send_answer_ahead() {
    // Only a key read alone, onto an empty queue and a picture all sent.
    int head = term_state.queue_head, count = term_state.queue_count;
    int code = NO_KEY;
    if (count == 1 && term_state.queue[head] != 0) code = term_state.queue[head];
    if (count == 2 && term_state.queue[head] == 0)
        code = 256 + term_state.queue[(head + 1) % static_cast<int>(sizeof term_state.queue)];
    term_state.last_code = code;
    for (int i = 0; i < term_state.ahead_count && !term_state.dirty; ++i) {
        const answer_ahead& a = term_state.ahead[i];
        if (a.code != code || a.length == 0) continue;
        ssize_t taken = write(term_state.fd, a.bytes, a.length);
        if (taken <= 0) return;
        term_state.sent_ahead = a.bytes;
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

// A move told ahead of its key: the program says which move a key will make
// first, the scroll's bytes are made while it waits, and they go out as soon
// as that key is read. The program's own bytes for the move must then begin
// with them; where they do not, the terminal's picture is taken as unknown
// and sent whole.
#include <cstring>
#include <unistd.h>

#include "render.h"
#include "terminal_state.h"

namespace con {

using namespace terminal_detail;

void expect_move(int code, int left, int top, int right, int bottom, int dest_left, int dest_top) {
    if (term_state.ahead_count == MOVES_AHEAD) return;
    move_ahead& m = term_state.ahead[term_state.ahead_count++];
    m = {code, left, top, right, bottom, dest_left, dest_top, {}, 0};
}

namespace terminal_detail {

void make_moves_ahead() {
    // A key pressed again is the likely one: where it is told, only its
    // move is made, so that a run of presses makes one each.
    bool again = false;
    for (int i = 0; i < term_state.ahead_count; ++i)
        if (term_state.ahead[i].code == term_state.last_code) again = true;
    for (int i = 0; i < term_state.ahead_count; ++i) {
        move_ahead& m = term_state.ahead[i];
        m.length = 0;
        if (again && m.code != term_state.last_code) continue;
        m.length = render_move_ahead(m.top - 1, m.bottom - 1, m.left - 1, m.right - 1, m.dest_top - 1,
                                     m.dest_left - 1, m.bytes, sizeof m.bytes);
    }
}

void send_move_ahead() {
    // Only a key read alone, onto an empty queue and a picture all sent.
    int head = term_state.queue_head, count = term_state.queue_count;
    int code = -1;
    if (count == 1 && term_state.queue[head] != 0) code = term_state.queue[head];
    if (count == 2 && term_state.queue[head] == 0)
        code = 256 + term_state.queue[(head + 1) % static_cast<int>(sizeof term_state.queue)];
    term_state.last_code = code;
    for (int i = 0; i < term_state.ahead_count && !term_state.dirty; ++i) {
        const move_ahead& m = term_state.ahead[i];
        if (m.code != code || m.length == 0) continue;
        ssize_t taken = write(term_state.fd, m.bytes, m.length);
        if (taken <= 0) return;
        memcpy(term_state.sent_ahead, m.bytes, static_cast<size_t>(taken));
        term_state.sent_ahead_length = static_cast<size_t>(taken);
        return;
    }
}

void forget_moves_ahead() { term_state.ahead_count = 0; }

size_t taken_ahead(const char* bytes, size_t n) {
    size_t ahead = term_state.sent_ahead_length;
    if (ahead == 0) return 0;
    term_state.sent_ahead_length = 0;
    if (n >= ahead && memcmp(bytes, term_state.sent_ahead, ahead) == 0) return ahead;
    render_lost();
    return 0;
}

void settle_ahead() {
    if (term_state.sent_ahead_length == 0) return;
    term_state.sent_ahead_length = 0;
    render_lost();
    term_state.dirty = true;  // the next flush sends it all, changed or not
}

}  // namespace terminal_detail
}  // namespace con

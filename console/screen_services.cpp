// The terminal console's screen services: the picture the program puts, sent
// to the terminal when it waits for a key, and the size that follows the
// terminal's.
#include <cstdint>
#include <unistd.h>

#include "bounded_io.h"
#include "render.h"
#include "signals.h"
#include "terminal_state.h"

namespace con {
namespace {

void (*resize_handler)() = nullptr;

// A terminal that is gone is noticed at the next read; one that took only
// part of the bytes (a signal came) shows something unknown.
void send(const char* bytes, size_t n, int stall_ms) {
    using terminal_detail::term_state;
    if (term_state.making != nullptr) return terminal_detail::made_ahead(bytes, n);
    if (n > 0 && !write_fd(term_state.fd, bytes, n, stall_ms)) render_lost();
    if (render_out_of_memory()) exit(1);
}

// One write to the non-blocking terminal: what it takes without a wait.
size_t send_at_once(const char* bytes, size_t n) {
    if (terminal_detail::term_state.making != nullptr) {
        terminal_detail::made_ahead(bytes, n);
        return n;
    }
    size_t ahead = terminal_detail::taken_ahead(bytes, n);
    if (ahead == n) return n;
    ssize_t taken = write(terminal_detail::term_state.fd, bytes + ahead, n - ahead);
    return ahead + (taken > 0 ? static_cast<size_t>(taken) : 0);
}

}  // namespace

namespace terminal_detail {

void flush(int stall_ms) {
    if (!term_state.dirty) settle_ahead();  // the program drew nothing of what went out ahead
    // Again where what went out ahead is not what the program sends: then the whole picture.
    while (term_state.dirty) {
        size_t n;
        const char* bytes = render_flush(&n);
        term_state.dirty = false;
        size_t ahead = taken_ahead(bytes, n);
        send(bytes + ahead, n - ahead, stall_ms);
        settle_ahead();
    }
}

// A burst of size changes is answered once, for the size that holds now:
// the windows are laid out anew where the picture's size changed, and the
// terminal gets the whole picture.
void follow_resize() {
    signal_state.resized = 0;
    measure_terminal();  // the renderer then repaints all it can show
    int rows = capped(term_state.term_rows), cols = capped(term_state.term_cols);
    if (resize_handler != nullptr && (rows != term_state.rows || cols != term_state.cols)) {
        term_state.rows = rows;
        term_state.cols = cols;
        if (term_state.cursor_row > rows) term_state.cursor_row = rows;
        if (term_state.cursor_col > cols) term_state.cursor_col = cols;
        render_picture(rows, cols);
        resize_handler();
    }
    term_state.dirty = true;
    flush();
}

}  // namespace terminal_detail

using namespace terminal_detail;

void gettextinfo(text_info* info) {
    info->video_mode = term_state.colour ? 3 : 7;
    info->screen_height = static_cast<uint8_t>(term_state.rows);
    info->screen_width = static_cast<uint8_t>(term_state.cols);
}

void clrscr() {
    uint8_t row[MAX_SIDE * 2];
    for (int i = 0; i < term_state.cols; ++i) {
        row[2 * i] = ' ';
        row[2 * i + 1] = term_state.attr;
    }
    for (int r = 0; r < term_state.rows; ++r) render_put(r, 0, row, term_state.cols);
    term_state.cursor_col = term_state.cursor_row = 1;
    term_state.dirty = true;
}

void textattr(uint8_t attr) { term_state.attr = attr; }

void on_resize(void (*handler)()) { resize_handler = handler; }

void gotoxy(int col, int row) {
    if (col < 1 || row < 1 || col > term_state.cols || row > term_state.rows) return;
    term_state.cursor_col = col;
    term_state.cursor_row = row;
}

void puttext(int left, int top, int right, int bottom, const uint8_t* source) {
    int width = right - left + 1;
    if (width <= 0 || bottom < top) return;
    int first = left < 1 ? 1 - left : 0;                           // columns cut on the left
    int last = right > term_state.cols ? width - (right - term_state.cols) : width;  // one past the last kept
    if (last <= first) return;
    for (int row = top; row <= bottom; ++row) {
        if (row < 1 || row > term_state.rows) continue;
        render_put(row - 1, left + first - 1, source + ((row - top) * width + first) * 2, last - first);
    }
    term_state.dirty = true;
}

void movetext(int left, int top, int right, int bottom, int dest_left, int dest_top) {
    // A move that is the first change since the screen was sent, with no key
    // waiting, sends its scroll at once: the terminal takes it while the
    // program draws the rows that come in.
    bool first_change = !term_state.dirty && term_state.queue_count == 0;
    render_move(top - 1, bottom - 1, left - 1, right - 1, dest_top - 1, dest_left - 1);
    term_state.dirty = true;
    if (!first_change) return;
    size_t n;
    const char* rest = render_flush_move(&n, send_at_once);
    send(rest, n, WAIT_FOREVER);
}

}  // namespace con

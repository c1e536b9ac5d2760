// Cell drawing. Every write is clipped to the window on all four sides, so a
// bad position can never touch memory outside the cell buffer.
#include "window.h"

#include <cstring>

#include "console/console.h"

const uint8_t frame_chars[9] = {
    0xDA, 0xC4, 0xBF,  // top: ┌ ─ ┐
    0xB3, 0x20, 0xB3,  // middle: │ blank │
    0xC0, 0xC4, 0xD9,  // bottom: └ ─ ┘
};

namespace {

uint8_t* cell(window* win, int col, int row) { return &win->cells[(row * win->width + col) * CELL_BYTES]; }

// Copies the cells from first to first + count - 1 of one row to the screen.
void show_span(window* win, int first, int row, int count) {
    if (!win->live || count <= 0) return;
    int left = win->x + first + 1, top = win->y + row + 1;
    con::puttext(left, top, left + count - 1, top, cell(win, first, row));
}

}  // namespace

void win_fill(window* win, int8_t col, int8_t row, uint8_t ch, uint8_t attr, int8_t count) {
    if (row < 0 || row >= win->height) return;
    int first = col < 0 ? 0 : col;
    int end = col + count < win->width ? col + count : win->width;
    uint8_t* p = cell(win, first, row);
    for (int c = first; c < end; ++c, p += CELL_BYTES) {
        p[0] = ch;
        p[1] = attr;
    }
    show_span(win, first, row, end - first);
}

void win_puts(window* win, const char* text, int8_t col, int8_t row, uint8_t attr) {
    if (row < 0 || row >= win->height) return;
    int len = static_cast<int>(strlen(text));
    int first = col < 0 ? 0 : col;
    int end = col + len < win->width ? col + len : win->width;
    uint8_t* p = cell(win, first, row);
    for (int c = first; c < end; ++c, p += CELL_BYTES) {
        p[0] = static_cast<uint8_t>(text[c - col]);
        p[1] = attr;
    }
    show_span(win, first, row, end - first);
}

void win_frame(window* win, uint8_t attr) {
    for (int r = 0; r < win->height; ++r) {
        const uint8_t* set = &frame_chars[((r == win->height - 1) + (r > 0)) * 3];
        for (int c = 0; c < win->width; ++c) {
            cell(win, c, r)[0] = set[1];
            cell(win, c, r)[1] = attr;
        }
        cell(win, 0, r)[0] = set[0];
        cell(win, win->width - 1, r)[0] = set[2];
    }
    if (win->live) win_show(win);
}

namespace {

// The rows a scroll of the window's rows first_row to last_row by lines
// moves: the first moved from and to, and how many; false where none.
struct scrolled_rows {
    int from, to, count;
};

bool rows_scrolled(const window* win, int8_t first_row, int8_t last_row, int8_t lines, scrolled_rows* out) {
    int first = first_row < 0 ? 0 : first_row, last = last_row >= win->height ? win->height - 1 : last_row;
    int n = lines < 0 ? -lines : lines;
    if (n == 0 || last - first + 1 <= n) return false;
    *out = {lines > 0 ? first + n : first, lines > 0 ? first : first + n, last - first + 1 - n};
    return true;
}

}  // namespace

void win_expect_scroll(const window* win, int16_t key, int8_t first_row, int8_t last_row, int8_t lines) {
    scrolled_rows r;
    if (!win->live || !rows_scrolled(win, first_row, last_row, lines, &r)) return;
    con::expect_move(key, win->x + 1, win->y + r.from + 1, win->x + win->width, win->y + r.from + r.count,
                     win->x + 1, win->y + r.to + 1);
}

void win_scroll(window* win, int8_t first_row, int8_t last_row, int8_t lines) {
    scrolled_rows r;
    if (!rows_scrolled(win, first_row, last_row, lines, &r)) return;
    int from = r.from, to = r.to;
    // The screen first: a terminal told the move at once scrolls while the
    // buffer moves.
    if (win->live)
        con::movetext(win->x + 1, win->y + from + 1, win->x + win->width, win->y + from + r.count, win->x + 1,
                      win->y + to + 1);
    // In pieces, each read before it is written over: a copy of up to 2 KB
    // stays in the vector loop, where one large move goes byte by byte.
    constexpr size_t PIECE = 2048;
    size_t total = static_cast<size_t>(r.count) * win->width * CELL_BYTES;
    uint8_t *dst = cell(win, 0, to), *src = cell(win, 0, from);
    for (size_t done = 0; done < total; done += PIECE) {
        size_t size = total - done < PIECE ? total - done : PIECE;
        size_t at = to < from ? done : total - done - size;
        memmove(dst + at, src + at, size);
    }
}

void win_show(window* win) {
    con::puttext(win->x + 1, win->y + 1, win->x + win->width, win->y + win->height, win->cells);
}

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
    for (int c = first; c < end; ++c) {
        cell(win, c, row)[0] = ch;
        cell(win, c, row)[1] = attr;
    }
    show_span(win, first, row, end - first);
}

void win_puts(window* win, const char* text, int8_t col, int8_t row, uint8_t attr) {
    if (row < 0 || row >= win->height) return;
    int len = static_cast<int>(strlen(text));
    int first = col < 0 ? 0 : col;
    int end = col + len < win->width ? col + len : win->width;
    for (int c = first; c < end; ++c) {
        cell(win, c, row)[0] = static_cast<uint8_t>(text[c - col]);
        cell(win, c, row)[1] = attr;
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

void win_show(window* win) {
    con::puttext(win->x + 1, win->y + 1, win->x + win->width, win->y + win->height, win->cells);
}

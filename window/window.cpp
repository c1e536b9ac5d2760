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

void win_scroll(window* win, int8_t first_row, int8_t last_row, int8_t lines) {
    int first = first_row < 0 ? 0 : first_row, last = last_row >= win->height ? win->height - 1 : last_row;
    int n = lines < 0 ? -lines : lines;
    if (n == 0 || last - first + 1 <= n) return;
    int from = lines > 0 ? first + n : first, to = lines > 0 ? first : first + n;
    // The screen first: a terminal told the move at once scrolls while the
    // buffer moves.
    if (win->live)
        con::movetext(win->x + 1, win->y + from + 1, win->x + win->width, win->y + from + last - first - n + 1,
                      win->x + 1, win->y + to + 1);
    size_t total = static_cast<size_t>(last - first + 1 - n) * win->width * CELL_BYTES;
    win_move_cells(cell(win, 0, to), cell(win, 0, from), total);
}

void win_move_cells(uint8_t* dst, const uint8_t* src, size_t total) {
    // In pieces, each read before it is written over: a copy of up to 2 KB
    // stays in the vector loop, where one large move goes byte by byte.
    constexpr size_t PIECE = 2048;
    for (size_t done = 0; done < total; done += PIECE) {
        size_t size = total - done < PIECE ? total - done : PIECE;
        size_t at = dst < src ? done : total - done - size;
        memmove(dst + at, src + at, size);
    }
}

void win_show(window* win) {
    con::puttext(win->x + 1, win->y + 1, win->x + win->width, win->y + win->height, win->cells);
}

// Window records and drawing into their off-screen cell buffers. Drawing on
// the live window also reaches the screen, one row span at a time.
#pragma once

#include <cstddef>
#include <cstdint>

struct window {
    int8_t x;        // screen column of the left edge, from 0
    int8_t y;        // screen row of the top edge, from 0
    int8_t width;    // columns
    int8_t height;   // rows
    uint8_t* cells;  // width × height cells, row-major: character, attribute
    uint8_t live;    // 1 while the window's module runs
};

constexpr int CELL_BYTES = 2;  // a screen cell: character byte, attribute byte

// Three sets of left, fill and right characters: top, middle, bottom.
extern const uint8_t frame_chars[9];

void win_fill(window* win, int8_t col, int8_t row, uint8_t ch, uint8_t attr, int8_t count);
void win_puts(window* win, const char* text, int8_t col, int8_t row, uint8_t attr);
void win_frame(window* win, uint8_t attr);
// Moves rows first_row to last_row of the window up by lines (down where
// negative), whole width; the rows it opens keep what they held, for the
// caller to draw. On the live window the screen moves alike.
void win_scroll(window* win, int8_t first_row, int8_t last_row, int8_t lines);
// Tells the screen how the program answers key on the live window win:
// draw(win, key, context) draws what it would draw after that key; page as
// con::expect_key has it. Told before get_key, for up to
// con::KEYS_TOLD_AHEAD keys. While get_key waits, the answer may be drawn on
// a copy of the window, so that its bytes go out as soon as the key is read.
void win_expect_key(const window* win, int16_t key, bool page,
                    void (*draw)(window* win, int16_t key, const void* context), const void* context);
// The keys told are forgotten: get_key has taken one.
void win_forget_keys();
void win_show(window* win);
// Moves total bytes of cells from src to dst, which may overlap.
void win_move_cells(uint8_t* dst, const uint8_t* src, size_t total);

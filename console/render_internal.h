// What the renderer's parts share: the pictures, the terminal's known state,
// and the bytes it sends. Only the console's render files (and their tests)
// use it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "console.h"

namespace con {
namespace render_detail {

constexpr int MAX_TERMINAL = 1024;  // columns or rows of a terminal we still track
constexpr uint16_t DEFAULT_LOOK = 0xFFFF;  // a cell as the terminal clears it
constexpr uint16_t UNKNOWN_LOOK = 0xFFFE;  // the terminal's attributes are not known

// A look: what the terminal is told about a cell, packed.
//   bits 0-4 foreground (16: default), 5-9 background (16: default),
//   bit 10 bold, 11 reverse, 12 blink.
constexpr uint16_t pack(int fg, int bg, bool bold, bool reverse, bool blink) {
    return static_cast<uint16_t>(fg | bg << 5 | bold << 10 | reverse << 11 | blink << 12);
}
inline int look_fg(uint16_t l) { return l == DEFAULT_LOOK ? 16 : l & 31; }
inline int look_bg(uint16_t l) { return l == DEFAULT_LOOK ? 16 : (l >> 5) & 31; }
inline bool look_bold(uint16_t l) { return l != DEFAULT_LOOK && (l >> 10 & 1); }
inline bool look_reverse(uint16_t l) { return l != DEFAULT_LOOK && (l >> 11 & 1); }
inline bool look_blink(uint16_t l) { return l != DEFAULT_LOOK && (l >> 12 & 1); }
inline uint16_t normal(uint16_t l) {
    return l == DEFAULT_LOOK || l == UNKNOWN_LOOK ? pack(16, 16, false, false, false) : l;
}

// Packed: three bytes a cell, not four, in every row the terminal shows
// and in each copy a try keeps.
struct [[gnu::packed]] shown_cell {
    uint8_t ch;
    uint16_t look;
};
static_assert(sizeof(shown_cell) == 3);

struct caps_record {
    bool utf8, colour, bright, bce, ansi_sgr, ansi_moves, eat_newline, auto_margin;
    bool intensity_off;  // SGR 22 ends bold: the description's dim is the common language's
    const char *cup, *csr, *hpa, *cuf, *cuu, *ri, *sgr0, *setaf, *setab, *bold, *rev, *blink;
    const char *smacs, *rmacs, *clear, *ech, *el, *el1, *ich1, *ich, *smir, *rmir;
    char acs[128];  // vt100 line-drawing letter to the terminal's character, 0: none
};

struct render_record {
    // The few bytes every flush and move looks at come first, together, and
    // the pictures' cells last: a key's first answer then touches few pages.
    caps_record caps;
    int rows, cols;                   // the picture
    int term_rows, term_cols;         // the terminal
    // Row r of the picture is stored in slot picture_slot[r], so that a move
    // of whole rows copies no cells.
    uint8_t picture_slot[MAX_SIDE];
    bool known;                       // shown holds what the terminal has
    bool flushed;                     // something was sent since the start
    // A write was cut short, or the size changed since something was sent:
    // the region and the character set the terminal has are not known.
    bool settings_unknown;
    bool dirty[MAX_SIDE];             // the picture's row may differ from shown
    // Row r of what the terminal shows is stored in slot slot[r] of shown
    // and of sent, so that a scroll moves no cells.
    uint8_t slot[MAX_SIDE];
    // Per slot: where sent_whole is set the terminal's row shows exactly the
    // picture's row as last sent whole (in sent, below), so a comparison of
    // bytes tells an unchanged row without looking at each cell.
    bool sent_whole[MAX_SIDE];
    // Per slot: rows sent alike may share an id, and rows that share one
    // were sent alike, so that rows are told alike without reading a cell.
    uint64_t sent_id[MAX_SIDE];
    uint64_t last_sent_id;
    // The terminal row known to show the picture's row exactly, or -1. The
    // program's moves (render_move) carry it along, so the flush can tell
    // the scroll they make without comparing rows.
    int8_t match[MAX_SIDE];
    // The rows the last move of whole rows left behind, for the program to
    // draw; -1: none since the last flush.
    int left_first, left_last;
    bool scrolled_at_move;            // its scroll went out before the flush, which chooses none
    int cur_row, cur_col;             // the terminal's cursor; -1: unknown
    uint16_t cur_look;                // the attributes the terminal has set
    bool in_acs;                      // the line-drawing set is selected
    int region_top, region_bottom;    // the scrolling region; -1: the whole screen
    // A scroll of the region by one is due, the cursor waiting at the end of
    // its bottom row: a character in scroll_look at that row's start makes
    // it by wrapping; anything else sends the line feed first.
    bool scroll_by_wrap;
    uint16_t scroll_look;
    bool out_of_memory;               // terminfo failed to format: the picture is incomplete
    char* out;
    size_t out_used, out_size;
    uint16_t looks[256];              // attribute to look
    uint8_t picture[MAX_SIDE * MAX_SIDE * 2];
    shown_cell shown[MAX_SIDE * MAX_SIDE];
    // Per slot, the picture's row as last sent whole.
    uint8_t sent[MAX_SIDE * MAX_SIDE * 2];
};

extern render_record renderer;

// A slot's cells: a picture row, a terminal row as shown, the picture row last sent there.
inline uint8_t* picture_slot_cells(int slot) { return &renderer.picture[slot * renderer.cols * 2]; }
inline shown_cell* shown_slot_cells(int slot) { return &renderer.shown[slot * renderer.cols]; }
inline uint8_t* sent_slot_cells(int slot) { return &renderer.sent[slot * renderer.cols * 2]; }
inline uint8_t* picture_of(int row) { return picture_slot_cells(renderer.picture_slot[row]); }
// The terminal's row as stored: its cells, and the picture row last sent there.
inline shown_cell* shown_of(int row) { return shown_slot_cells(renderer.slot[row]); }
inline uint8_t* sent_of(int row) { return sent_slot_cells(renderer.slot[row]); }
inline bool& whole_of(int row) { return renderer.sent_whole[renderer.slot[row]]; }
inline uint64_t& sent_id_of(int row) { return renderer.sent_id[renderer.slot[row]]; }
// ---- a try (render_try.cpp): each cell row it is about to write, kept first
extern bool trying;
void keep_picture_slot(int slot);
void keep_shown_slot(int slot);  // and the row last sent there
inline void keep_picture(int row) {
    if (trying) keep_picture_slot(renderer.picture_slot[row]);
}
inline void keep_shown(int row) {
    if (trying) keep_shown_slot(renderer.slot[row]);
}
// The program's calls, logged in a try, and after it held against the
// try's. Where they are the try's so far, the flush_move or flush the try
// made next is taken as it was: its bytes (null where not).
void note_move(int top, int bottom, int left, int right, int dest_top, int dest_left);
void note_put(int row, int col, const uint8_t* cells, int count);
const char* replayed_flush_move(size_t* length);
void note_flush_move(const char* bytes, size_t n);
const char* replayed_flush(size_t* length);
void note_flush(const char* bytes, size_t n);
void forget_try();  // the renderer was set anew: no try made before holds
extern uint64_t replayed_flushes;  // flushes taken from a try, for the tests to see that some are
// The terminal's rows a and b were last sent the same picture row's bytes.
inline bool sent_alike(int a, int b, int cols) {
    return memcmp(sent_of(a), sent_of(b), static_cast<size_t>(cols) * 2) == 0;
}

// ---- sending (render_output.cpp)
void emit(const char* s, size_t n);
void emit(const char* s);
const char* cap(const char* name);
// A parameterized capability formatted by terminfo; "" and out_of_memory
// set where terminfo ran out of memory.
const char* format_cap(const char* capability, int a, int b = 0);
enum class param : uint8_t { cup, hpa, cuf, csr, ech, cuu };
struct param_text {
    char text[32];
    size_t length;
};
// A parameterized capability's string, in a buffer of the caller's.
param_text with_params(param which, int a, int b = 0);
uint16_t look_of(uint8_t attr);
void set_look(uint16_t want);
// glyph_next: a character to show at (row, col) is the next thing sent.
void move_to(int row, int col, bool glyph_next);
void set_region(int top, int bottom);
// A line feed or two from the cursor's row reach row, and cannot scroll:
// within the region, or with none set (below a region emulators disagree).
bool feeds_reach(int row);
// Sends the scroll that is due, where one is.
void scroll_due();
inline bool is_blank(uint8_t ch) { return ch == ' ' || static_cast<uint8_t>(ch + 1) <= 1; }  // ' ', 0 or 255

// What a blank in a look shows: its background, or reversed its foreground.
inline int blank_shade(uint16_t l) {
    l = normal(l);
    return look_reverse(l) ? 32 | look_fg(l) : look_bg(l);
}
// Inline: the flush asks it of every cell of the rows drawn on. Two
// blanks in two known looks are alike where shades_alike(their looks) is.
template <class ShadesAlike>
inline bool cells_alike(const shown_cell& s, uint8_t ch, uint16_t look, ShadesAlike shades_alike) {
    // Most cells that changed show another character: told first.
    if (s.ch != ch && !(is_blank(s.ch) && is_blank(ch))) return false;
    // Most that did not are in the very look they were sent in.
    if (s.look == look) return look != UNKNOWN_LOOK;
    if (s.look == UNKNOWN_LOOK) return false;
    // Both are blanks, or the same character.
    return is_blank(ch) ? shades_alike(s.look, look) : normal(s.look) == normal(look);
}
inline bool same_cell(const shown_cell& s, uint8_t ch, uint16_t look) {
    return cells_alike(s, ch, look, [](uint16_t a, uint16_t b) { return blank_shade(a) == blank_shade(b); });
}
// same_cell for a row's cells one after another: a row's blanks mostly
// differ from what the terminal shows in one pair of looks, whose shades
// are compared once.
struct cell_test {
    uint32_t looks = UINT32_MAX;
    bool alike = false;
    bool same(const shown_cell& s, uint8_t ch, uint16_t look) {
        return cells_alike(s, ch, look, [this](uint16_t a, uint16_t b) {
            uint32_t pair = static_cast<uint32_t>(a) << 16 | b;
            if (pair != looks) looks = pair, alike = blank_shade(a) == blank_shade(b);
            return alike;
        });
    }
};
int glyph(uint8_t ch, char out[4], bool* acs);
int text_glyph(uint8_t ch, char out[4]);

// ---- choosing a scroll (render_scroll.cpp)
// True when the terminal's row shown_row holds picture row want_row as it was
// sent whole: one comparison of bytes, no look at each cell.
bool row_as_sent(int want_row, int shown_row, int cols);
// Moves the rows that moved with a scrolling region, where that saves bytes.
void scroll_if_worth(int rows, int cols);
// The same for the scroll the program's last move makes, sent before the
// rows it left are drawn: those are taken as changed. Nothing where no
// move made one, or where the lines still to be drawn decide it.
// Its bytes are offered to send_now before what the terminal then shows is
// recorded; how many it took is returned.
size_t scroll_told_now(int rows, int cols, size_t (*send_now)(const char* bytes, size_t length));

// ---- sending rows (render_rows.cpp)
// Sends what differs in row's first limit cells: stretches of changes, each
// taking in short gaps of unchanged cells. The row then is as sent.
void flush_row(int row, int limit, int cols);
// About the bytes it takes to bring shown row shown_row (-1: a blank line
// of the given look) to picture row want_row, split as flush_row sends it.
int row_cost(int want_row, int shown_row, int cols, uint16_t blank);
// The picture or the terminal's rows may have changed since row_cost last
// looked: each flush begins so, and each write of the terminal's rows.
void forget_row_costs();
// No less than row_cost finds for the row against any shown row: every
// cell written as a character, after one move.
int row_cost_at_most(int want_row, int cols);
// No more than row_cost finds for the row where it is: its letters that the
// terminal's row shows another character for are written, after a move.
int row_cost_at_least(int row, int cols);
// The terminal's last cell, on a terminal that scrolls when it is written.
void fill_corner(int row, int col);

}  // namespace render_detail
}  // namespace con

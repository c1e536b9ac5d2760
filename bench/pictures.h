// Screens as the emulator shows them, cell by cell, for the benchmark's
// bounds and searches.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "pty_harness.h"

struct picture {
    std::vector<std::string> text;  // each cell's character as UTF-8
    std::vector<cell_colour> colour;
};

picture snapshot(const pty_session& s, int rows, int cols);
// Picture a with rows first to last scrolled by k (up for k > 0), as a region
// does; open sets each cell of the lines it opens.
picture shifted_band(const picture& a, int first, int last, int k, int cols,
                     const std::function<void(picture&, size_t)>& open);
// What a terminal of that size shows before any program wrote to it.
picture empty_screen(int rows, int cols);
bool same(const cell_colour& a, const cell_colour& b);
// The look a cell needs: a blank shows only its background (or, reversed,
// its foreground).
bool same_look(const std::string& text, const cell_colour& a, const cell_colour& b);
inline bool is_blank_text(const std::string& t) { return t.empty() || t == " "; }
// A blank of this look is what an erase leaves: in any look where the
// terminal erases in the current colour, else in the default colours only.
inline bool erasable(const cell_colour& look, bool erase_in_colour) {
    return erase_in_colour || (!look.reverse && look.bg < 0);
}
// Cell i of b is not what a shows there.
bool cell_changed(const picture& a, const picture& b, size_t i);
// The first and last rows where a and b differ; false where they do not.
bool changed_band(const picture& a, const picture& b, int rows, int cols, int* first, int* last);

// What the terminal's description offers that the bound must allow for.
struct terminal_abilities {
    bool bce = true;       // erases in the current background colour
    bool ich_dch = false;  // inserts and deletes characters, moving the rest of the row
};
// Bytes no encoding with the terminal's strings can do with to turn picture
// a into b, with or without a scroll of the changed rows, in any order;
// characters go as UTF-8, none repeated by the terminal (REP).
long lower_bound(const picture& a, const picture& b, int rows, int cols, const terminal_abilities& terminal);

// What the search may use of a terminal's description, besides what every
// type measured has alike (cup, cuf, csr, el, ri, CR, LF, BS, SGR, the wrap).
struct terminal_strings {
    bool hpa = false;              // a column address
    bool ech = false;              // an erase of a few cells
    bool erase_in_colour = false;  // erases and scrolls open blanks in the current background
    bool intensity_off = false;    // SGR 22 ends bold, where faint is SGR 2
};
// The fewest bytes a search over scrolls and, per row, writing, erasing and
// skipping finds to turn picture a into b, with the terminal's strings.
long best_encoding(const picture& a, const picture& b, int rows, int cols, const terminal_strings& strings);

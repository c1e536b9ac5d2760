// The least a row can cost where the terminal moves the rest of a row along
// (inserting or deleting characters): for the lower bound.
#pragma once

#include <vector>

#include "pictures.h"

constexpr long SHORTEST_SHIFT_ALONG = 3;  // ESC [ P, ESC [ @, or insert mode's ESC [ 4 h

// At least the bytes that turn row r of a into that of b with the row's
// rest moved along once or more, where an old cell may show more than
// once: a shift's bytes each time the shift changes, and the cells that
// still differ, a byte to reach each run of them; the blanks an erase could
// make cost nothing. Quick, and never above shifted_row_bytes.
// written_anyway: set for the columns whose cells differ from every cell of
// the old row, which every way must write.
long relaxed_shift_bytes(const picture& a, const picture& b, int r, int cols, bool erase_in_colour,
                         std::vector<char>* written_anyway);

// The same with the old cells in their order, each shown once at most, and
// the cells an insert opens written unless a blank that an erase makes will
// do; enough, where the least is that or more.
long ordered_shift_bytes(const picture& a, const picture& b, int r, int cols, bool erase_in_colour, long enough);

// The ordered least, searched only where the quick one is under enough.
long shifted_row_bytes(const picture& a, const picture& b, int r, int cols, bool erase_in_colour,
                       std::vector<char>* written_anyway, long enough);

// The least a row can cost where the terminal moves the rest of a row along
// (inserting or deleting characters): for the lower bound.
#pragma once

#include <vector>

#include "pictures.h"

constexpr long SHORTEST_SHIFT_ALONG = 3;  // ESC [ P, ESC [ @, or insert mode's ESC [ 4 h

// At least the bytes that turn row r of a into that of b with the row's
// rest moved along once or more: a shift's bytes each time the shift
// changes, and the cells that still differ, a byte to reach each run of
// them; the blanks an erase could make cost nothing. written_anyway: set
// for the columns whose cells differ from every cell of the old row, which
// every way must write.
long shifted_row_bytes(const picture& a, const picture& b, int r, int cols, bool erase_in_colour,
                       std::vector<char>* written_anyway);

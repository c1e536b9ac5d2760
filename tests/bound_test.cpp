// The benchmark's lower bound must stay under every encoding, or its "no
// encoding can match" verdicts are false; and it should count what every
// encoding pays.
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "pictures.h"

namespace {

constexpr cell_colour PLAIN{-1, -1, false, false};
constexpr cell_colour CYAN_BG{0, 6, false, false};
constexpr cell_colour RED_BG{3, 1, false, false};

picture filled(int rows, int cols, const cell_colour& look) {
    picture p;
    p.text.assign(static_cast<size_t>(rows * cols), " ");
    p.colour.assign(static_cast<size_t>(rows * cols), look);
    return p;
}

void put(picture& p, int cols, int row, int col, const std::string& letters, const cell_colour& look) {
    for (size_t i = 0; i < letters.size(); ++i) {
        size_t at = static_cast<size_t>(row * cols + col) + i;
        p.text[at] = letters.substr(i, 1);
        p.colour[at] = look;
    }
}

}  // namespace

// One erase of the screen's rest in the background colour makes every blank
// of a whole screen: "\E[46m\E[J" is 9 bytes, whatever the rows (more than
// a scroll could open).
TEST(LowerBound, OneEraseMakesTheBlanksOfEveryRow) {
    const int rows = 20, cols = 20;
    picture before = filled(rows, cols, PLAIN), after = filled(rows, cols, CYAN_BG);
    EXPECT_LE(lower_bound(before, after, rows, cols, true), 9);
}

// The cursor must get to each run of cells to write: a gap in a row costs a
// byte more than the same letters side by side.
TEST(LowerBound, EachRunOfCellsToWriteCostsAByteToReach) {
    const int rows = 3, cols = 20;
    picture empty = filled(rows, cols, PLAIN), together = empty, apart = empty;
    put(together, cols, 1, 2, "abcd", PLAIN);
    put(apart, cols, 1, 2, "ab", PLAIN);
    put(apart, cols, 1, 8, "cd", PLAIN);
    EXPECT_EQ(lower_bound(empty, apart, rows, cols, false), lower_bound(empty, together, rows, cols, false) + 1);
}

// Against the search's encodings, where the search comes close: pictures of
// letters and blanks, mostly in one look, where a few rows are written anew
// (long runs, so that the search's start, a move and a colour, weighs
// little), now and then after a scroll.
TEST(LowerBound, NeverAboveTheBestEncodingFound) {
    const int rows = 5, cols = 40;
    std::mt19937 random(7);
    auto random_cell = [&](picture& p, size_t i, unsigned letters_in_16) {
        unsigned r = random() % 16;
        p.text[i] = r < letters_in_16 ? std::string(1, static_cast<char>('a' + r % 6)) : " ";
        p.colour[i] = r == 15 ? RED_BG : CYAN_BG;
    };
    for (int round = 0; round < 200; ++round) {
        picture a = filled(rows, cols, CYAN_BG);
        for (size_t i = 0; i < a.text.size(); ++i) random_cell(a, i, 8);
        picture b = a;
        if (round % 3 == 0)
            b = shifted_band(a, 0, rows - 1, 1, cols, [&](picture& p, size_t i) { random_cell(p, i, 14); });
        for (unsigned n = 1 + random() % 2; n > 0; --n) {
            int row = static_cast<int>(random() % rows);
            for (int c = 0; c < cols; ++c) random_cell(b, static_cast<size_t>(row * cols + c), 14);
        }
        long bound = lower_bound(a, b, rows, cols, true), found = best_encoding(a, b, rows, cols);
        ASSERT_LE(bound, found) << "round " << round;
    }
}

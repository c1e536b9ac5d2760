// The benchmark's lower bound must stay under every encoding, or its "no
// encoding can match" verdicts are false; and it should count what every
// encoding pays.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <random>
#include <string>
#include <unistd.h>

#include "pictures.h"
#include "row_shifts.h"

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

// What a terminal shows after these bytes, as written to it raw (no newline
// translation), from its empty screen.
picture drawn(int rows, int cols, const std::string& bytes) {
    char name[] = "/tmp/leafturn-drawn-XXXXXX";
    int fd = mkstemp(name);
    if (fd < 0 || write(fd, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size())) ADD_FAILURE();
    close(fd);
    pty_options o;
    o.rows = rows;
    o.cols = cols;
    o.command = {"/bin/sh", "-c", std::string("stty -opost; cat ") + name};
    pty_session terminal(o);
    terminal.wait_exit();
    unlink(name);
    return snapshot(terminal, rows, cols);
}

// The same search as shifted_row_bytes, plainly: every shift, every state,
// every column.
long every_shift_tried(const picture& a, const picture& b, int cols, bool bce) {
    const long none = LONG_MAX / 4;
    const int shifts = 2 * cols - 1;
    auto at = [](int d, int written, int shifted) { return static_cast<size_t>(d * 4 + written * 2 + shifted); };
    std::vector<long> now(static_cast<size_t>(shifts) * 4, none), next(now.size());
    now[at(cols - 1, 0, 0)] = 0;
    for (int x = 0; x < cols; ++x) {
        const std::string& text = b.text[static_cast<size_t>(x)];
        const cell_colour& look = b.colour[static_cast<size_t>(x)];
        bool free_blank = is_blank_text(text) && erasable(look, bce);
        long from_any[2] = {none, none};
        for (int d = 0; d < shifts; ++d)
            for (int w = 0; w < 2; ++w) from_any[w] = std::min({from_any[w], now[at(d, w, 0)], now[at(d, w, 1)]});
        std::fill(next.begin(), next.end(), none);
        for (int d = 0; d < shifts; ++d) {
            int from = x + d - (cols - 1);
            bool shown = free_blank || (from >= 0 && from < cols && a.text[static_cast<size_t>(from)] == text &&
                                        same_look(text, a.colour[static_cast<size_t>(from)], look));
            for (int w = 0; w < 2; ++w)
                for (int s = 0; s < 2; ++s) {
                    long v = now[at(d, w, s)];
                    if (s == 1 && from_any[w] < none) v = std::min(v, from_any[w] + SHORTEST_SHIFT_ALONG);
                    if (v >= none) continue;
                    long written = v + static_cast<long>(text.size()) + (w == 0 && x > 0 ? 1 : 0);
                    if (shown) next[at(d, 0, s)] = std::min(next[at(d, 0, s)], v);
                    else next[at(d, 1, s)] = std::min(next[at(d, 1, s)], written);
                }
        }
        now.swap(next);
    }
    long best = none;
    for (int d = 0; d < shifts; ++d) best = std::min({best, now[at(d, 0, 1)], now[at(d, 1, 1)]});
    return best;
}

}  // namespace

// The search over a row's shifts visits only the shifts a cell matches and
// moves the rest as one: it must find what trying every shift finds, on
// rows of a few letters, line drawing and blanks in two looks, some the
// old row moved along.
TEST(LowerBound, TheShiftSearchFindsWhatTryingEveryShiftFinds) {
    std::mt19937 random(5);
    const char* const letters[] = {"a", "b", "c", " ", "\u2502"};
    for (int round = 0; round < 2000; ++round) {
        int cols = 5 + static_cast<int>(random() % 40), kinds = 2 + static_cast<int>(random() % 4);
        picture a, b;
        for (int i = 0; i < cols; ++i)
            for (picture* p : {&a, &b}) {
                p->text.push_back(letters[random() % static_cast<unsigned>(kinds)]);
                p->colour.push_back(random() % 5 == 0 ? RED_BG : PLAIN);
            }
        if (random() % 2) {
            int k = static_cast<int>(random() % 5);
            for (int i = cols - 1; i >= k; --i) {
                b.text[static_cast<size_t>(i)] = a.text[static_cast<size_t>(i - k)];
                b.colour[static_cast<size_t>(i)] = a.colour[static_cast<size_t>(i - k)];
            }
        }
        bool bce = random() % 2 == 0;
        std::vector<char> anyway;
        ASSERT_EQ(shifted_row_bytes(a, b, 0, cols, bce, &anyway), every_shift_tried(a, b, cols, bce)) << "round " << round;
    }
}

// Encodings that beat a bound which counts colours in reading order,
// charges each row its own erase, or compares a row only in place: each,
// read back through the emulator, must cost at least the bound from the
// screen before it.
TEST(LowerBound, StaysUnderEncodingsThatTakeOtherWays) {
    std::string diagonals = "\033[31m";  // one colour's cells, then the other's, each a line feed apart
    for (int i = 0; i < 10; ++i) diagonals += i < 9 ? "x\n\n" : "x";
    diagonals += "\033[2;21H\033[32m";
    for (int i = 0; i < 10; ++i) diagonals += i < 9 ? "y\n\n" : "y";
    std::string kept_corner;  // old text on every row, then one erase and one cell written again
    for (int r = 0; r < 19; ++r) kept_corner += std::string(40, 'a' + r % 26);
    kept_corner += std::string(39, 'k') + "Z";
    const struct {
        const char* what;
        std::string before, encoding;
    } cases[] = {
        {"rows of alternate colours, each colour written apart", "", diagonals},
        {"runs reached by tabs and line feeds", "", "ab\tcd\tef\tgh\nij\nkl\nmn"},
        {"a row's rest moved left by a character deleted", "abcdefghijklmnopqrstuvwxyz0123456789ABC", "\r\033[P"},
        {"a row's rest moved right by characters inserted", "abcdefghijklmnopqrstuvwxyz0123456789ABC",
         "\033[1;5H\033[3@xyz"},
        {"a screen erased but for its last cell", kept_corner, "\033[H\033[J\033[20;40HZ"},
    };
    const int rows = 20, cols = 40;
    for (const auto& c : cases) {
        picture before = drawn(rows, cols, c.before), after = drawn(rows, cols, c.before + c.encoding);
        EXPECT_LE(lower_bound(before, after, rows, cols, {.bce = true, .ich_dch = true}),
                  static_cast<long>(c.encoding.size()))
            << c.what;
    }
}

// An erase of the screen's rest would take the letters kept at the right of
// every row with it: each row's old text needs an erase (or spaces) of its own.
TEST(LowerBound, AnEraseOfTheScreenCountsWhatItTakesWithIt) {
    const int rows = 10, cols = 40;
    picture before = filled(rows, cols, PLAIN), after = before;
    for (int r = 0; r < rows; ++r) {
        put(before, cols, r, 0, "some old text here", PLAIN);
        put(before, cols, r, 30, "KEPTKEPTKE", PLAIN);
        put(after, cols, r, 30, "KEPTKEPTKE", PLAIN);
    }
    EXPECT_GE(lower_bound(before, after, rows, cols, {.bce = true}), rows * 3L);
}

// One erase of the screen's rest in the background colour makes every blank
// of a whole screen: "\E[46m\E[J" is 9 bytes, whatever the rows (more than
// a scroll could open).
TEST(LowerBound, OneEraseMakesTheBlanksOfEveryRow) {
    const int rows = 20, cols = 20;
    picture before = filled(rows, cols, PLAIN), after = filled(rows, cols, CYAN_BG);
    EXPECT_LE(lower_bound(before, after, rows, cols, {.bce = true}), 9);
}

// The cursor must get to each run of cells to write: a gap in a row costs a
// byte more than the same letters side by side.
TEST(LowerBound, EachRunOfCellsToWriteCostsAByteToReach) {
    const int rows = 3, cols = 20;
    picture empty = filled(rows, cols, PLAIN), together = empty, apart = empty;
    put(together, cols, 1, 2, "abcd", PLAIN);
    put(apart, cols, 1, 2, "ab", PLAIN);
    put(apart, cols, 1, 8, "cd", PLAIN);
    EXPECT_EQ(lower_bound(empty, apart, rows, cols, {.bce = false}), lower_bound(empty, together, rows, cols, {.bce = false}) + 1);
}

// A single byte brings the cursor to a run's start only from just after a
// cell written: a line feed from the row above, a tab or a carriage return
// along its own row. A run with no such cell costs two. (Three runs, since
// the cursor may already stand at two of them after a scroll.)
TEST(LowerBound, ARunWithNoWrittenCellNearCostsTwoToReach) {
    const int rows = 4, cols = 20;
    picture empty = filled(rows, cols, PLAIN), below = empty, apart = empty;
    for (picture* p : {&below, &apart}) {
        put(*p, cols, 1, 5, "x", PLAIN);
        put(*p, cols, 3, 15, "z", PLAIN);
    }
    put(below, cols, 2, 6, "y", PLAIN);  // a line feed after x
    put(apart, cols, 2, 9, "y", PLAIN);
    EXPECT_EQ(lower_bound(empty, apart, rows, cols, {.bce = false}), lower_bound(empty, below, rows, cols, {.bce = false}) + 1);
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
        long bound = lower_bound(a, b, rows, cols, {.bce = true}), found = best_encoding(a, b, rows, cols);
        ASSERT_LE(bound, found) << "round " << round;
    }
}

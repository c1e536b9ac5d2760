// The benchmark's lower bound must stay under every encoding, or its "no
// encoding can match" verdicts are false; and it should count what every
// encoding pays.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <functional>
#include <map>
#include <queue>
#include <random>
#include <string>
#include <tuple>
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

// The same search as relaxed_shift_bytes, plainly: every shift, every state,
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

// A row as letters, the red ones in capitals ('_' for a red blank).
std::string row_text(const picture& p) {
    std::string t;
    for (size_t i = 0; i < p.text.size(); ++i) {
        char c = p.text[i][0];
        t += p.colour[i].bg == RED_BG.bg ? (c == ' ' ? '_' : static_cast<char>(c - 'a' + 'A')) : c;
    }
    return "\"" + t + "\"";
}

// The cheapest way a model terminal row finds, cell by cell and move by
// move, from a's row to b's, with an insert or a delete at least once:
// writing a cell costs its character, and a byte to get there unless the
// cursor stands there (at the row's start, at first: the bound counts the
// reach to a row apart); an insert or a delete of any count costs
// SHORTEST_SHIFT_ALONG, and a byte to get there likewise; the cells an
// insert opens, and those a delete brings in at the end, are blanks that
// show as an erase's; a blank an erase makes costs nothing.
long cheapest_edit(const picture& a, const picture& b, int cols, bool bce) {
    // A cell: 0 opened, 1 + i old cell i, 1 + cols + i the new cell i.
    auto shows = [&](int cell, int x) {
        const std::string& text = b.text[static_cast<size_t>(x)];
        const cell_colour& look = b.colour[static_cast<size_t>(x)];
        if (is_blank_text(text) && erasable(look, bce)) return true;
        if (cell == 0) return false;
        if (cell > cols) return cell - 1 - cols == x;
        size_t i = static_cast<size_t>(cell - 1);
        return a.text[i] == text && same_look(text, a.colour[i], look);
    };
    struct state {
        std::vector<int> cells;
        int cursor;
        bool shifted;
        bool operator<(const state& o) const {
            return std::tie(cells, cursor, shifted) < std::tie(o.cells, o.cursor, o.shifted);
        }
    };
    std::map<state, long> seen;
    std::priority_queue<std::pair<long, state>, std::vector<std::pair<long, state>>, std::greater<>> queue;
    state start{{}, 0, false};
    for (int i = 0; i < cols; ++i) start.cells.push_back(1 + i);
    queue.push({0, start});
    while (!queue.empty()) {
        auto [cost, now] = queue.top();
        queue.pop();
        if (seen.count(now)) continue;
        seen[now] = cost;
        bool done = now.shifted;
        for (int x = 0; x < cols && done; ++x) done = shows(now.cells[static_cast<size_t>(x)], x);
        if (done) return cost;
        auto go = [&](state next, long more) {
            if (!seen.count(next)) queue.push({cost + more, next});
        };
        for (int x = 0; x < cols; ++x) {
            long there = now.cursor == x ? 0 : 1;
            state written = now;
            written.cells[static_cast<size_t>(x)] = 1 + cols + x;
            written.cursor = x + 1;
            go(written, static_cast<long>(b.text[static_cast<size_t>(x)].size()) + there);
            for (int n = 1; x + n <= cols; ++n) {
                state inserted = now, deleted = now;
                inserted.cells.insert(inserted.cells.begin() + x, static_cast<size_t>(n), 0);
                inserted.cells.resize(static_cast<size_t>(cols));
                deleted.cells.erase(deleted.cells.begin() + x, deleted.cells.begin() + x + n);
                deleted.cells.resize(static_cast<size_t>(cols), 0);
                for (state* s : {&inserted, &deleted}) {
                    s->cursor = x;
                    s->shifted = true;
                    go(*s, SHORTEST_SHIFT_ALONG + there);
                }
            }
        }
    }
    return -1;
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
        ASSERT_EQ(relaxed_shift_bytes(a, b, 0, cols, bce, &anyway), every_shift_tried(a, b, cols, bce)) << "round " << round;
    }
}

// Moved along, the old cells keep their order and show once at most: the
// search that keeps them so must find what a model row finds, move by move,
// on short rows of a few letters and blanks in two looks.
TEST(LowerBound, TheOrderedShiftSearchFindsWhatAModelRowFinds) {
    std::mt19937 random(11);
    const char* const letters[] = {"a", "b", " "};
    for (int round = 0; round < 400; ++round) {
        int cols = 2 + static_cast<int>(random() % 4);
        picture a, b;
        for (int i = 0; i < cols; ++i)
            for (picture* p : {&a, &b}) {
                p->text.push_back(letters[random() % 3]);
                p->colour.push_back(random() % 3 == 0 ? RED_BG : PLAIN);
            }
        bool bce = random() % 2 == 0;
        ASSERT_EQ(ordered_shift_bytes(a, b, 0, cols, bce, LONG_MAX / 8), cheapest_edit(a, b, cols, bce))
            << "round " << round << ": from " << row_text(a) << " to " << row_text(b) << (bce ? ", bce" : "");
    }
}

// A row's blanks moved to its start and its letters to its end: where the
// cells an insert opens come in the default colours, the coloured blanks
// can come from the old ones by a delete, but then the letters are gone
// and must be written; the quick search takes the old cells twice.
TEST(LowerBound, AnOldCellShowsOnceWhenTheRowMovesAlong) {
    const int cols = 40;
    picture a = filled(1, cols, RED_BG), b = a;
    put(a, cols, 0, 0, "abcdefghij", PLAIN);
    put(b, cols, 0, 30, "abcdefghij", PLAIN);
    std::vector<char> anyway;
    EXPECT_LT(relaxed_shift_bytes(a, b, 0, cols, false, &anyway), 10);
    EXPECT_GE(shifted_row_bytes(a, b, 0, cols, false, &anyway, LONG_MAX / 8), 10);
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

namespace {

void bound_holds_against_the_search(const terminal_strings& strings) {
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
        long bound = lower_bound(a, b, rows, cols, {.bce = strings.erase_in_colour});
        long found = best_encoding(a, b, rows, cols, strings);
        ASSERT_LE(bound, found) << "round " << round;
    }
}

}  // namespace

// Against the search's encodings, where the search comes close: pictures of
// letters and blanks, mostly in one look, where a few rows are written anew
// (long runs, so that the search's start, a move and a colour, weighs
// little), now and then after a scroll; with the strings of a terminal that
// erases in colour, of one that erases only in the default colours, and of
// one that has no column address and no erase of a few cells either.
TEST(LowerBound, NeverAboveTheBestEncodingFound) {
    struct kind {
        const char* name;
        terminal_strings strings;
    };
    const kind kinds[] = {
        {"erases in colour", {.hpa = true, .ech = true, .erase_in_colour = true, .intensity_off = true}},
        {"erases in the default colours", {.hpa = true, .ech = true}},
        {"no column address, no erase of a few cells", {}},
    };
    for (const kind& k : kinds) {
        SCOPED_TRACE(k.name);
        bound_holds_against_the_search(k.strings);
    }
}

// A row of letters emptied: where the terminal erases only in the default
// colours, blanks of the viewer's colour go out as spaces, one each; an
// erase makes them only where it leaves that colour.
TEST(BestEncoding, ErasesOnlyWhereTheEraseLeavesTheBlanksColour) {
    const int rows = 3, cols = 60;
    struct kind {
        const char* name;
        cell_colour blank;
        terminal_strings strings;
        bool erases;
    };
    const kind kinds[] = {
        {"coloured, erases in colour", CYAN_BG, {.hpa = true, .ech = true, .erase_in_colour = true}, true},
        {"coloured, erases in the default colours", CYAN_BG, {.hpa = true, .ech = true}, false},
        {"default, erases in the default colours", PLAIN, {.hpa = true, .ech = true}, true},
        {"default, no erase of a few cells", PLAIN, {}, true},
    };
    for (const kind& k : kinds) {
        SCOPED_TRACE(k.name);
        picture a = filled(rows, cols, k.blank), b = a;
        put(a, cols, 1, 0, std::string(cols, 'x'), k.blank);
        long found = best_encoding(a, b, rows, cols, k.strings);
        if (k.erases) EXPECT_LT(found, 20);
        else EXPECT_GE(found, cols);
    }
}

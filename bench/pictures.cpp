// Screens read back from the emulator, and the best encoding a search finds
// between two of them: the target the renderer's output is held against.
#include "pictures.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

picture snapshot(const pty_session& s, int rows, int cols) {
    picture p;
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < cols; ++c) {
            p.text.push_back(s.cell(c, r));
            p.colour.push_back(s.colour(c, r));
        }
    return p;
}

bool same(const cell_colour& a, const cell_colour& b) {
    return a.fg == b.fg && a.bg == b.bg && a.bold == b.bold && a.reverse == b.reverse;
}

bool same_look(const std::string& text, const cell_colour& a, const cell_colour& b) {
    if (is_blank_text(text)) return a.reverse == b.reverse && (a.reverse ? a.fg == b.fg : a.bg == b.bg);
    return same(a, b);
}

bool cell_changed(const picture& a, const picture& b, size_t i) {
    return a.text[i] != b.text[i] || !same_look(b.text[i], a.colour[i], b.colour[i]);
}

bool changed_band(const picture& a, const picture& b, int rows, int cols, int* first, int* last) {
    *first = *last = -1;
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < cols; ++c)
            if (cell_changed(a, b, static_cast<size_t>(r * cols + c))) {
                if (*first < 0) *first = r;
                *last = r;
                break;
            }
    return *first >= 0;
}

picture shifted_band(const picture& a, int first, int last, int k, int cols,
                     const std::function<void(picture&, size_t)>& open) {
    picture moved = a;
    for (int r = first; r <= last; ++r)
        for (int c = 0; c < cols; ++c) {
            size_t i = static_cast<size_t>(r * cols + c);
            int from = r + k;
            if (from < first || from > last) {
                open(moved, i);
                continue;
            }
            moved.text[i] = a.text[static_cast<size_t>(from * cols + c)];
            moved.colour[i] = a.colour[static_cast<size_t>(from * cols + c)];
        }
    return moved;
}

picture empty_screen(int rows, int cols) {
    pty_options nothing;
    nothing.rows = rows;
    nothing.cols = cols;
    nothing.command = {"/bin/true"};
    pty_session empty_terminal(nothing);
    empty_terminal.wait_exit();
    return snapshot(empty_terminal, rows, cols);
}

namespace {

constexpr long NONE = LONG_MAX / 4;

int digits(int n) { return n >= 100 ? 3 : n >= 10 ? 2 : 1; }
long cup(int row, int col) { return 3 + digits(row + 1) + digits(col + 1); }  // ESC [ r ; c H
long cuf(int n) { return 3 + digits(n); }                                      // ESC [ n C
long hpa(int col) { return 3 + digits(col + 1); }                              // ESC [ c G
long ech(int n) { return 3 + digits(n); }                                      // ESC [ n X
constexpr long EL = 3;                                                         // ESC [ K

int colour_param(int v, bool background) {
    if (v < 0) return 2;      // 39 or 49
    if (v < 8) return 2;      // 3n or 4n
    if (v < 16) return background ? 3 : 2;  // 10n or 9n
    return background ? 7 + digits(v) - 1 : 5 + digits(v);  // 48;5;n or 38;5;n
}

// The shortest SGR from look a to look b (zero when nothing changes).
long sgr(const cell_colour& a, const cell_colour& b, const terminal_strings& t) {
    if (same(a, b)) return 0;
    bool plain = b.fg < 0 && b.bg < 0 && !b.bold && !b.reverse;
    if (plain) return 3;  // ESC [ m
    auto params = [](const cell_colour& from, const cell_colour& to) {
        long n = 0, count = 0;
        auto add = [&](long len) {
            n += len;
            ++count;
        };
        if (to.bold && !from.bold) add(1);
        if (from.bold && !to.bold) add(2);  // 22
        if (to.reverse && !from.reverse) add(1);
        if (to.fg != from.fg) add(colour_param(to.fg, false));
        if (to.bg != from.bg) add(colour_param(to.bg, true));
        return n + (count > 0 ? count - 1 : 0);
    };
    cell_colour zero{-1, -1, false, false};
    long from_reset = 2 + params(zero, b);  // "0;" first
    bool bold_off = a.bold && !b.bold && !t.intensity_off;
    long step = bold_off || (a.reverse && !b.reverse) ? NONE : params(a, b);
    return 3 + std::min(from_reset, step);
}

// Moving along a row from column from (-1: unknown) to column to.
long along(int from, int to, const terminal_strings& t) {
    if (from == to) return 0;
    long best = t.hpa ? hpa(to) : NONE;
    if (to == 0) best = 1;  // CR
    best = std::min(best, 1 + cuf(to));
    if (from >= 0 && to > from) best = std::min(best, cuf(to - from));
    if (from >= 0 && to < from && from - to <= 3) best = std::min<long>(best, from - to);  // BS
    return best;
}

struct cursor {
    int row, col;  // col == cols: waiting to wrap
    cell_colour look;
};

// The cheapest way to bring row r of a to that of b from cursor at, with the
// cursor (and look) it leaves; NONE where the row has no change.
long row_cost(const picture& a, const picture& b, int r, int cols, cursor& at, const terminal_strings& t) {
    auto changed = [&](int c) { return cell_changed(a, b, static_cast<size_t>(r * cols + c)); };
    int first = -1, last = -1;
    for (int c = 0; c < cols; ++c)
        if (changed(c)) {
            if (first < 0) first = c;
            last = c;
        }
    if (first < 0) return NONE;
    auto cell = [&](int c) -> const std::string& { return b.text[static_cast<size_t>(r * cols + c)]; };
    auto look = [&](int c) -> const cell_colour& { return b.colour[static_cast<size_t>(r * cols + c)]; };
    // Entering the row at column start.
    auto enter = [&](int start) {
        bool next = at.row >= 0 && r == at.row + 1;
        if (next && at.col == cols && start == 0) return 0L;       // the wrap
        long best = cup(r, start);
        int col = at.col == cols ? -1 : at.col;
        if (next && col >= 0) best = std::min(best, 1 + along(col, start, t));  // LF
        if (next) best = std::min(best, 2 + along(0, start, t));                // CR LF
        if (r == at.row && col >= 0) best = std::min(best, along(col, start, t));
        return best;
    };
    // cost[c][l]: the cells before c are right, the cursor at c, look l
    // (0: the look on entering, 1 + k: the look of cell k).
    int n = cols + 1;
    std::vector<long> cost(static_cast<size_t>(n) * (cols + 1), NONE);
    auto at_state = [&](int c, int l) -> long& { return cost[static_cast<size_t>(c) * (cols + 1) + l]; };
    auto look_of = [&](int l) -> const cell_colour& { return l == 0 ? at.look : look(l - 1); };
    for (int s = 0; s <= first; ++s) at_state(s, 0) = std::min(at_state(s, 0), enter(s));
    std::vector<int> next(static_cast<size_t>(cols) + 1, -1);  // the first change from each column on
    for (int c = last; c >= 0; --c) next[static_cast<size_t>(c)] = changed(c) ? c : next[static_cast<size_t>(c) + 1];
    long done = NONE;
    int done_col = -1, done_look = 0;
    for (int c = 0; c <= cols; ++c)
        for (int l = 0; l <= cols; ++l) {
            long here = at_state(c, l);
            if (here >= NONE) continue;
            int next_change = c <= last ? next[static_cast<size_t>(c)] : -1;
            if (next_change < 0) {
                if (here < done) {
                    done = here;
                    done_col = c;
                    done_look = l;
                }
                continue;
            }
            if (c == cols) continue;
            const cell_colour& now = look_of(l);
            // Write cell c.
            long write = here + sgr(now, look(c), t) + static_cast<long>(cell(c).size());
            long& to = at_state(c + 1, c + 1);
            to = std::min(to, write);
            // Step over unchanged cells to the next change.
            if (next_change > c) {
                long& skip = at_state(next_change, l);
                skip = std::min(skip, here + along(c, next_change, t));
            }
            // Erase a run of blanks of one background from c, where an erase leaves that background.
            if (is_blank_text(cell(c)) && !look(c).reverse && erasable(look(c), t.erase_in_colour)) {
                cell_colour blank = {-1, look(c).bg, false, false};
                int e = c;
                while (e + 1 < cols && is_blank_text(cell(e + 1)) && !look(e + 1).reverse &&
                       look(e + 1).bg == look(c).bg)
                    ++e;
                long set = here + sgr(now, blank, t);
                if (e == cols - 1) {  // to the end of the row
                    if (set + EL < done) {
                        done = set + EL;
                        done_col = c;
                        done_look = c + 1;  // about: the blank's background
                    }
                }
                for (int end = c; end <= e && t.ech; ++end) {
                    long erase = set + ech(end - c + 1);
                    int after = end + 1;
                    if (after > last || next[static_cast<size_t>(after)] < 0) {
                        if (erase < done) {
                            done = erase;
                            done_col = c;
                            done_look = end + 1;  // about: the blank's background
                        }
                        continue;
                    }
                    long& to_after = at_state(after, end + 1);
                    to_after = std::min(to_after, erase + along(c, after, t));
                }
            }
        }
    at.row = r;
    at.col = done_col;
    at.look = look_of(done_look);
    return done;
}

long rows_cost(const picture& a, const picture& b, int rows, int cols, cursor at, const terminal_strings& t) {
    long total = 0;
    for (int r = 0; r < rows; ++r) {
        long c = row_cost(a, b, r, cols, at, t);
        if (c < NONE) total += c;
    }
    return total;
}

}  // namespace

long best_encoding(const picture& a, const picture& b, int rows, int cols, const terminal_strings& t) {
    cursor start{-1, -1, {-1, -1, false, false}};
    long best = rows_cost(a, b, rows, cols, start, t);
    // Scrolls of the band of changed rows, as a region; the lines it opens
    // take the look of the band's blanks where the terminal erases in
    // colour, else the default colours.
    int first = -1, last = -1;
    if (!changed_band(a, b, rows, cols, &first, &last)) return 0;
    cell_colour opened = t.erase_in_colour ? b.colour[static_cast<size_t>(first * cols + cols / 2)]
                                           : cell_colour{-1, -1, false, false};
    for (int k = -4; k <= 4; ++k) {
        if (k == 0 || (k > 0 ? k : -k) > last - first) continue;
        picture moved = shifted_band(a, first, last, k, cols, [&](picture& p, size_t i) {
            p.text[i].assign(1, ' ');
            p.colour[i] = opened;
        });
        long region = 3 + digits(first + 1) + digits(last + 1) + 1;  // ESC [ t ; b r
        long feeds = k > 0 ? k : 2L * -k;                           // LF or ESC M each
        cursor edge{k > 0 ? last : first, 0, opened};
        long scroll = region + cup(edge.row, 0) + sgr(start.look, opened, t) + feeds;
        best = std::min(best, scroll + rows_cost(moved, b, rows, cols, edge, t));
    }
    return best;
}

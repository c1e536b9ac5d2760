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

bool erasable(const cell_colour& look, bool erase_in_colour) {
    return erase_in_colour || (!look.reverse && look.bg < 0);
}

// The cursor may already stand where one run of cells to write starts:
// that run's byte is free.
long free_reach(bool reached) { return reached ? 1 : 0; }

// The changed blanks an erase could make, by the look they show. One erase
// of the screen's rest makes every blank of its look, on any row, so they
// are charged per look, not per row: a space each or one erase (three bytes
// at least), whichever is less.
struct erased_blanks {
    std::vector<std::pair<cell_colour, long>> by_look;
    void add(const cell_colour& look) {
        for (auto& [seen, count] : by_look)
            if (same_look(" ", seen, look)) {
                ++count;
                return;
            }
        by_look.push_back({look, 1});
    }
    long bytes() const {
        long total = 0;
        for (const auto& entry : by_look) total += std::min(entry.second, 3L);
        return total;
    }
};

// The look of the last cell charged as written, carried from row to row.
struct written_look {
    const cell_colour* look = nullptr;
    const std::string* text = nullptr;
};

// At least the bytes that turn row ra of a (-1: a line a scroll opened,
// blank as the erase leaves it) into row rb of b, taken alone: the changed
// cells that must be written, their UTF-8, and three (the shortest SGR) for
// each change of look along them. Each run of them costs a byte at least to
// put the cursor at its start (a move, or the cells before it written),
// except one the cursor wraps into at column 0 (*reached tells that such
// a byte was charged). The changed blanks before or between the runs come
// with those bytes; the ones after the last run, which an erase to the end
// could make, go to erased.
long row_bound(const picture& a, int ra, const picture& b, int rb, int cols, bool erase_in_colour,
               bool reached_by_wrap, erased_blanks* erased, bool* reached, written_look* last) {
    long bytes = 0;
    int last_written = -2;  // the column of the last cell written; -2: none yet
    std::vector<cell_colour> after_last;  // erasable blanks since that cell
    for (int c = 0; c < cols; ++c) {
        size_t j = static_cast<size_t>(rb * cols + c);
        const std::string& text = b.text[j];
        bool blank = is_blank_text(text);
        bool changed;
        if (ra < 0) {
            changed = !blank || !erasable(b.colour[j], erase_in_colour);
        } else {
            size_t i = static_cast<size_t>(ra * cols + c);
            changed = a.text[i] != text || !same_look(text, a.colour[i], b.colour[j]);
        }
        if (!changed) continue;
        if (blank && erasable(b.colour[j], erase_in_colour)) {
            after_last.push_back(b.colour[j]);
            continue;
        }
        if (c != last_written + 1 && !(c == 0 && reached_by_wrap)) {  // a run starts: the cursor must get here
            ++bytes;
            *reached = true;
        }
        after_last.clear();
        last_written = c;
        bytes += static_cast<long>(text.size());
        bool new_look = last->look == nullptr || !same_look(*last->text, *last->look, b.colour[j]) ||
                        !same_look(text, *last->look, b.colour[j]);
        if (last->look != nullptr && new_look) bytes += 3;
        if (new_look) *last = {&b.colour[j], &text};
    }
    for (const cell_colour& look : after_last) erased->add(look);
    return bytes;
}

// Bytes no encoding can do with to turn rows of a into those of b with no
// scroll, row by row; the cursor may wrap into a row from a changed end of
// the row above. A terminal that cannot erase in colour erases only to the
// default look: every other changed blank is written, a byte each.
long bound_without_scroll(const picture& a, const picture& b, int rows, int cols, bool erase_in_colour) {
    long bytes = 0;
    bool reached = false;
    erased_blanks erased;
    written_look last;
    for (int r = 0; r < rows; ++r) {
        bool wrap = r > 0 && cell_changed(a, b, static_cast<size_t>(r * cols - 1));
        bytes += row_bound(a, r, b, r, cols, erase_in_colour, wrap, &erased, &reached, &last);
    }
    return bytes + erased.bytes() - free_reach(reached);
}

constexpr int FULL_SHIFT = 4;  // scrolls up to this size are bounded over the whole picture

}  // namespace

// Without a scroll, or with one of the band of changed rows by k (one byte a
// line at least), where a line it opens costs nothing where b is blank in a
// look the erase gives. Scrolls up to FULL_SHIFT are bounded over the whole
// picture; a larger one row by row, each row taken alone.
long lower_bound(const picture& a, const picture& b, int rows, int cols, bool erase_in_colour) {
    long best = bound_without_scroll(a, b, rows, cols, erase_in_colour);
    int first = -1, last = -1;
    if (!changed_band(a, b, rows, cols, &first, &last)) return best;
    const cell_colour erased{-1, -1, false, false};
    for (int k = -FULL_SHIFT; k <= FULL_SHIFT; ++k) {
        if (k == 0 || (k > 0 ? k : -k) > last - first) continue;
        picture moved = shifted_band(a, first, last, k, cols, [&](picture& p, size_t i) {
            if (is_blank_text(b.text[i]) && erasable(b.colour[i], erase_in_colour)) {
                p.text[i] = b.text[i];
                p.colour[i] = b.colour[i];
            } else {
                p.text[i].assign(1, ' ');  // opened blank: the character must be written
                if (!erase_in_colour) p.colour[i] = erased;
            }
        });
        best = std::min(best, (k > 0 ? k : -k) + bound_without_scroll(moved, b, rows, cols, erase_in_colour));
    }
    for (int k = -(last - first); k <= last - first; ++k) {
        int size = k > 0 ? k : -k;
        if (size <= FULL_SHIFT) continue;
        long bytes = size;
        bool reached = false;
        erased_blanks blanks;
        written_look look;
        for (int r = first; r <= last && bytes < best; ++r) {
            int from = r + k;
            // Wrapping into any row counts as free here: the bound stays below any encoding.
            bytes += row_bound(a, from >= first && from <= last ? from : -1, b, r, cols, erase_in_colour, true,
                               &blanks, &reached, &look);
        }
        best = std::min(best, bytes + blanks.bytes() - free_reach(reached));
    }
    return best;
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
long sgr(const cell_colour& a, const cell_colour& b) {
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
        if (to.reverse && !from.reverse) add(1);
        if (to.fg != from.fg) add(colour_param(to.fg, false));
        if (to.bg != from.bg) add(colour_param(to.bg, true));
        return n + (count > 0 ? count - 1 : 0);
    };
    cell_colour zero{-1, -1, false, false};
    long from_reset = 2 + params(zero, b);  // "0;" first
    long step = (a.bold && !b.bold) || (a.reverse && !b.reverse) ? NONE : params(a, b);
    return 3 + std::min(from_reset, step);
}

// Moving along a row from column from (-1: unknown) to column to.
long along(int from, int to) {
    if (from == to) return 0;
    long best = hpa(to);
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
long row_cost(const picture& a, const picture& b, int r, int cols, cursor& at) {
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
        if (next && col >= 0) best = std::min(best, 1 + along(col, start));  // LF
        if (next) best = std::min(best, 2 + along(0, start));                // CR LF
        if (r == at.row && col >= 0) best = std::min(best, along(col, start));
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
            long write = here + sgr(now, look(c)) + static_cast<long>(cell(c).size());
            long& to = at_state(c + 1, c + 1);
            to = std::min(to, write);
            // Step over unchanged cells to the next change.
            if (next_change > c) {
                long& skip = at_state(next_change, l);
                skip = std::min(skip, here + along(c, next_change));
            }
            // Erase a run of blanks of one background from c.
            if (is_blank_text(cell(c)) && !look(c).reverse) {
                cell_colour blank = {-1, look(c).bg, false, false};
                int e = c;
                while (e + 1 < cols && is_blank_text(cell(e + 1)) && !look(e + 1).reverse &&
                       look(e + 1).bg == look(c).bg)
                    ++e;
                long set = here + sgr(now, blank);
                if (e == cols - 1) {  // to the end of the row
                    if (set + EL < done) {
                        done = set + EL;
                        done_col = c;
                        done_look = c + 1;  // about: the blank's background
                    }
                }
                for (int end = c; end <= e; ++end) {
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
                    long& t = at_state(after, end + 1);
                    t = std::min(t, erase + along(c, after));
                }
            }
        }
    at.row = r;
    at.col = done_col;
    at.look = look_of(done_look);
    return done;
}

long rows_cost(const picture& a, const picture& b, int rows, int cols, cursor at) {
    long total = 0;
    for (int r = 0; r < rows; ++r) {
        long c = row_cost(a, b, r, cols, at);
        if (c < NONE) total += c;
    }
    return total;
}

}  // namespace

long best_encoding(const picture& a, const picture& b, int rows, int cols) {
    cursor start{-1, -1, {-1, -1, false, false}};
    long best = rows_cost(a, b, rows, cols, start);
    // Scrolls of the band of changed rows, as a region; the lines it opens
    // take the look of the band's blanks (the terminal erases in colour).
    int first = -1, last = -1;
    if (!changed_band(a, b, rows, cols, &first, &last)) return 0;
    cell_colour opened = b.colour[static_cast<size_t>(first * cols + cols / 2)];
    for (int k = -4; k <= 4; ++k) {
        if (k == 0 || (k > 0 ? k : -k) > last - first) continue;
        picture moved = shifted_band(a, first, last, k, cols, [&](picture& p, size_t i) {
            p.text[i].assign(1, ' ');
            p.colour[i] = opened;
        });
        long region = 3 + digits(first + 1) + digits(last + 1) + 1;  // ESC [ t ; b r
        long feeds = k > 0 ? k : 2L * -k;                           // LF or ESC M each
        cursor edge{k > 0 ? last : first, 0, opened};
        long scroll = region + cup(edge.row, 0) + sgr(start.look, opened) + feeds;
        best = std::min(best, scroll + rows_cost(moved, b, rows, cols, edge));
    }
    return best;
}

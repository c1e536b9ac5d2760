// A search over the shifts of a row's rest: cell x shows the old row's cell
// x + d, and d changes where a character is inserted or deleted. Only the
// shifts under which a cell matches are visited one by one; every other
// shift moves alike, as one lazy bulk (a cap and an offset over them all).
#include "row_shifts.h"

#include <algorithm>
#include <climits>
#include <map>
#include <string>
#include <utility>

namespace {

constexpr long NONE = LONG_MAX / 4;

long plus(long a, long b) { return a >= NONE || b >= NONE ? NONE : a + b; }

// A cell of the new row: what it shows, whether an erase makes it, the
// bytes of its character, and the byte to reach it after a cell not written.
struct cell_facts {
    const std::string& text;
    const cell_colour& look;
    bool free_cell;
    long cost, reach;
};
cell_facts cell_to_write(const picture& b, size_t j, int x, bool erase_in_colour) {
    const std::string& text = b.text[j];
    const cell_colour& look = b.colour[j];
    return {text, look, is_blank_text(text) && erasable(look, erase_in_colour), static_cast<long>(text.size()),
            x > 0 ? 1L : 0L};
}

// The shifts' states after the cell before the current one was written
// (written) or not: most in the bulk, whose value is min(stored, cap) +
// offset; those matched at the column before held apart, not written.
struct shift_states {
    int leaves = 1;
    std::vector<long> tree;  // a minimum tree over the bulk's stored values
    long cap = NONE, offset = 0;
    bool written = false;  // the bulk's cell before was written
    std::vector<std::pair<int, long>> apart;  // shift, value: matched at the column before

    explicit shift_states(int shifts) {
        while (leaves < shifts) leaves <<= 1;
        tree.assign(static_cast<size_t>(2 * leaves), NONE);
    }
    void store(int d, long value) {  // value: the state's own, or NONE to take d out of the bulk
        size_t i = static_cast<size_t>(d + leaves);
        tree[i] = value >= NONE ? NONE : value - offset;
        for (i >>= 1; i > 0; i >>= 1) tree[i] = std::min(tree[2 * i], tree[2 * i + 1]);
    }
    long value(int d) const { return plus(std::min(tree[static_cast<size_t>(d + leaves)], cap), offset); }
    long least() const { return plus(std::min(tree[1], cap), offset); }
    void limit(long most) {  // every bulk state may also be reached for most
        if (most < NONE) cap = std::min(cap, most - offset);
    }
};

}  // namespace

long relaxed_shift_bytes(const picture& a, const picture& b, int r, int cols, bool erase_in_colour,
                         std::vector<char>* written_anyway) {
    const int shifts = 2 * cols - 1, unshifted = cols - 1;  // shift d is held at d + cols - 1
    std::map<std::string, std::vector<int>> old_columns;
    for (int y = 0; y < cols; ++y) old_columns[a.text[static_cast<size_t>(r * cols + y)]].push_back(y);
    written_anyway->assign(static_cast<size_t>(cols), 0);
    shift_states s(shifts);
    long kept_clean = 0, kept_written = NONE;  // not shifted yet
    std::vector<int> matched;
    std::vector<std::pair<int, long>> now_apart;
    for (int x = 0; x < cols; ++x) {
        size_t j = static_cast<size_t>(r * cols + x);
        const auto [text, look, free_cell, cost, reach] = cell_to_write(b, j, x, erase_in_colour);
        long clean = kept_clean, written = kept_written;  // the least over every state, by the cell before
        if (s.written)
            written = std::min(written, s.least());
        else
            clean = std::min(clean, s.least());
        for (const auto& [d, v] : s.apart) clean = std::min(clean, v);
        long shifted_in = plus(std::min(clean, written), SHORTEST_SHIFT_ALONG);
        bool unchanged = !cell_changed(a, b, j);
        if (free_cell) {
            s.limit(shifted_in);
            for (const auto& [d, v] : s.apart) s.store(d, std::min(v, shifted_in));
            s.apart.clear();
            s.written = false;
            kept_clean = std::min(kept_clean, kept_written);
            kept_written = NONE;
            continue;
        }
        matched.clear();
        auto it = old_columns.find(text);
        if (it != old_columns.end())
            for (int y : it->second)
                if (same_look(text, a.colour[static_cast<size_t>(r * cols + y)], look)) matched.push_back(y - x + unshifted);
        bool elsewhere = false;
        for (int d : matched) elsewhere |= d != unshifted;
        if (!unchanged && !elsewhere) (*written_anyway)[static_cast<size_t>(x)] = 1;
        // The shifts this cell matches: not written, whatever came before.
        now_apart.clear();
        for (int d : matched) {
            long before = NONE;
            auto held = std::find_if(s.apart.begin(), s.apart.end(), [&](const auto& e) { return e.first == d; });
            if (held != s.apart.end()) {
                before = held->second;
                held->second = NONE;  // taken
            } else {
                before = s.value(d);
                s.store(d, NONE);
            }
            now_apart.push_back({d, std::min(before, shifted_in)});
        }
        // Every other shift writes the cell: a byte more to reach it after a cell not written.
        long entered = std::min(plus(written, SHORTEST_SHIFT_ALONG), plus(clean, SHORTEST_SHIFT_ALONG + reach));
        if (!s.written) s.offset += reach;
        s.limit(entered);
        s.offset += cost;
        s.written = true;
        for (const auto& [d, v] : s.apart)
            if (v < NONE) s.store(d, std::min(plus(v, cost + reach), plus(entered, cost)));
        s.apart = now_apart;
        if (unchanged) {
            kept_clean = std::min(kept_clean, kept_written);
            kept_written = NONE;
        } else {
            kept_written = std::min(plus(kept_written, cost), plus(kept_clean, cost + reach));
            kept_clean = NONE;
        }
    }
    long best = s.least();
    for (const auto& [d, v] : s.apart) best = std::min(best, v);
    return best;
}

namespace {

// The states of the search in order: o, the old cell that shows at the
// column next; whether the cell before was written (the next written one
// needs no byte to reach it); whether the rest was moved yet; whether an
// insert is opening cells.
struct ordered_states {
    int olds;
    std::vector<long> v;
    explicit ordered_states(int cols) : olds(cols + 1), v(static_cast<size_t>(olds) * 8, NONE) {}
    long& at(int o, int written, int shifted, int inserting) {
        return v[static_cast<size_t>(((o * 2 + written) * 2 + shifted) * 2 + inserting)];
    }
    void clear() { std::fill(v.begin(), v.end(), NONE); }
};

}  // namespace

// The old cells keep their order: a delete drops some, an insert opens
// cells that show nothing of the old row (blanks in the default colours
// where the terminal erases so, as GNU screen's inserts come), which must be
// written unless such a blank will do. Past the old row's end, a delete's
// opened cells alike. A delete or an insert needs the cursor where it acts
// and leaves it there. States at enough or over are dropped.
long ordered_shift_bytes(const picture& a, const picture& b, int r, int cols, bool erase_in_colour, long enough) {
    ordered_states now(cols), next(cols);
    now.at(0, 0, 0, 0) = 0;
    auto keep = [enough](long& slot, long value) {
        if (value < enough && value < slot) slot = value;
    };
    for (int x = 0; x < cols; ++x) {
        size_t j = static_cast<size_t>(r * cols + x);
        const auto [text, look, free_cell, cost, reach] = cell_to_write(b, j, x, erase_in_colour);
        // An insert may end before the cell; a delete drops old cells ahead.
        for (int s = 0; s < 2; ++s) {
            long ahead = NONE;  // the least that can reach here and delete
            for (int o = 0; o <= cols; ++o) {
                if (ahead < NONE) keep(now.at(o, 1, 1, 0), ahead);
                for (int w = 0; w < 2; ++w) {
                    long& here = now.at(o, w, s, 0);
                    here = std::min(here, now.at(o, w, s, 1));
                    if (here < NONE) ahead = std::min(ahead, here + SHORTEST_SHIFT_ALONG + (w ? 0 : reach));
                }
            }
        }
        next.clear();
        bool any = false;
        for (int o = 0; o <= cols; ++o)
            for (int w = 0; w < 2; ++w)
                for (int s = 0; s < 2; ++s) {
                    int after = std::min(o + 1, cols);
                    long v = now.at(o, w, s, 0);
                    if (v < NONE) {
                        any = true;
                        size_t i = static_cast<size_t>(r * cols + std::min(o, cols - 1));
                        bool shows = o < cols && a.text[i] == text && same_look(text, a.colour[i], look);
                        if (shows || free_cell) keep(next.at(after, 0, s, 0), v);
                        keep(next.at(after, 1, s, 0), v + cost + (w ? 0 : reach));
                    }
                    // The cell opened: by an insert here, the cursor then
                    // here, or by the one before; the old cell stays next.
                    long opened = now.at(o, w, s, 1);
                    bool there = w == 1;
                    long inserted = v < NONE ? v + SHORTEST_SHIFT_ALONG + (w ? 0 : reach) : NONE;
                    for (auto [from, at_cell] : {std::pair{opened, there}, std::pair{inserted, true}}) {
                        if (from >= NONE) continue;
                        any = true;
                        if (free_cell) keep(next.at(o, 0, 1, 1), from);
                        keep(next.at(o, 1, 1, 1), from + cost + (at_cell ? 0 : reach));
                    }
                }
        if (!any) return enough;
        std::swap(now, next);
    }
    long best = enough;
    for (int o = 0; o <= cols; ++o)
        for (int w = 0; w < 2; ++w)
            for (int m = 0; m < 2; ++m) best = std::min(best, now.at(o, w, 1, m));
    return best;
}

long shifted_row_bytes(const picture& a, const picture& b, int r, int cols, bool erase_in_colour,
                       std::vector<char>* written_anyway, long enough) {
    long relaxed = relaxed_shift_bytes(a, b, r, cols, erase_in_colour, written_anyway);
    if (relaxed >= enough) return relaxed;
    return std::max(relaxed, ordered_shift_bytes(a, b, r, cols, erase_in_colour, enough));
}

// A strict lower bound of the bytes that turn one screen into another: what
// every encoding pays that sends its characters as UTF-8, in whatever order
// it writes the cells, whatever it erases, inserts or deletes.
#include <algorithm>
#include <bit>
#include <cstdint>
#include <string>
#include <vector>

#include "pictures.h"
#include "row_shifts.h"

namespace {

constexpr long SHORTEST_SGR = 3;    // ESC [ m
constexpr long SHORTEST_ERASE = 3;  // ESC [ K, ESC [ X, ESC [ J
// The cursor may already stand where a run starts; a scroll also leaves it
// where its region put it (home).
constexpr long NO_SCROLL_FREE_REACHES = 1;
constexpr long SCROLL_FREE_REACHES = 2;
constexpr int FULL_SHIFT = 4;  // scrolls up to this size are always bounded; larger ones where they may pay

// The looks of a picture, a bit each: those of letters (whole), and those of
// blanks (the background alone), which a letter's look may also write.
struct look_bits {
    std::vector<cell_colour> letters, blanks;
    std::vector<uint64_t> letters_that_write;  // per blank look: the letter looks that write it
    static int bit(std::vector<cell_colour>& seen, const cell_colour& look, bool blank) {
        for (size_t i = 0; i < seen.size(); ++i)
            if (blank ? same_look(" ", seen[i], look) : same(seen[i], look)) return static_cast<int>(std::min<size_t>(i, 63));
        seen.push_back(look);
        return static_cast<int>(std::min<size_t>(seen.size() - 1, 63));  // past 64: counted as one, fewer colours
    }
    int letter(const cell_colour& look) { return bit(letters, look, false); }
    int blank(const cell_colour& look) { return bit(blanks, look, true); }
    void finish() {
        letters_that_write.assign(blanks.size(), 0);
        for (size_t k = 0; k < blanks.size(); ++k)
            for (size_t l = 0; l < letters.size() && l < 64; ++l)
                if (same_look(" ", letters[l], blanks[k])) letters_that_write[k] |= uint64_t{1} << l;
    }
    // The fewest looks the terminal must be set to, to write cells of these looks.
    long distinct(uint64_t letter_set, uint64_t blank_set) const {
        long n = std::popcount(letter_set);
        for (size_t k = 0; k < blanks.size() && k < 64; ++k)
            if ((blank_set >> k & 1) && (letters_that_write[k] & letter_set) == 0) ++n;
        return n;
    }
};

// How a row is taken: compared with the row before (kept), after an erase
// of the screen's rest or start took it (erased), or split by such an
// erase somewhere in it (split: only what both ways must write, a byte to
// reach each run of it but one at column 0).
enum class row_way { kept, erased, split };

// At least the bytes a row costs, taken one way, and what the whole
// picture's figures need from it.
struct row_figures {
    long bytes = 0;        // characters (UTF-8), and the bytes to reach each run
    long boundaries = 0;   // changes of look between neighbours in a run
    long reached = 0;      // runs charged a byte or more to reach
    long reached_two = 0;  // of them, runs charged two
    uint64_t letters = 0, blanks = 0;  // looks written
    long erases = 0;       // kept: its changed blanks after the last run, a space each or an erase per look

    void add(const row_figures& o) {
        bytes += o.bytes;
        boundaries += o.boundaries;
        reached += o.reached;
        reached_two += o.reached_two;
        letters |= o.letters;
        blanks |= o.blanks;
        erases += o.erases;
    }
};

struct bound_input {
    const picture& a;
    const picture& b;
    int rows, cols;
    bool erase_in_colour;
    bool shifts_along;  // the terminal inserts and deletes characters
    look_bits& looks;
};

// How the cursor may come to a run's start for a single byte: the cursor
// stands just after a cell written (a run's last, a blank written as a
// space, or one before a change of look, where a run may be written in
// parts); from there a line feed reaches the cell below, a tab or a
// carriage return one further along or at the row's start, and a backspace
// the cell before the last where the last was written (the cursor waits
// there to wrap). Every other way is two bytes at least (an escape
// sequence, or a byte more to get there).
struct row_reach {
    std::vector<char> after_written;  // per column: the cursor may stand here, just after a written cell
};
enum class row_above { none, known, unknown };  // the first row; a row whose reach is known; one that is not

// Cell by cell: a cell that must be written costs its character; each run
// of them the bytes to reach its start (or to write the cell before it),
// except one the cursor wraps into at column 0; the blanks before and
// between runs come with those bytes. above_is, above: how the row above
// may leave the cursor (unknown: a byte a run at most); reach: filled for
// the row below; pool: the erased row's blanks by look, which an erase of the
// screen's rest makes in one look only.
row_figures measure_row(const bound_input& in, int r, row_way way, bool wrap_free, row_above above_is,
                        const row_reach* above, row_reach* reach, std::vector<long>* pool) {
    row_figures f;
    if (reach != nullptr) reach->after_written.assign(static_cast<size_t>(in.cols), 0);
    std::vector<int> after_last;  // kept: the blank looks of changed blanks since the last run
    bool in_run = false, written_before = false;
    int blank_before = -1;  // erased: the look of the pooled blank just before, which a run may write as its reach
    const std::string* last_text = nullptr;
    const cell_colour* last_look = nullptr;
    auto mark_after = [&](int c) {  // a cell written at column c - 1
        if (reach == nullptr) return;
        reach->after_written[static_cast<size_t>(std::min(c, in.cols - 1))] = 1;  // at the edge: waiting to wrap
    };
    for (int c = 0; c < in.cols; ++c) {
        size_t j = static_cast<size_t>(r * in.cols + c);
        const std::string& text = in.b.text[j];
        const cell_colour& look = in.b.colour[j];
        bool blank = is_blank_text(text);
        bool erase_makes = blank && erasable(look, in.erase_in_colour);
        bool changed = way == row_way::erased || cell_changed(in.a, in.b, j);
        if (!changed || erase_makes) {
            if (in_run) mark_after(c);
            in_run = false;
            int pooled = -1;
            if (changed) {
                if (way == row_way::kept) after_last.push_back(in.looks.blank(look));
                if (way == row_way::erased) {
                    pooled = in.looks.blank(look);
                    ++(*pool)[static_cast<size_t>(pooled)];
                }
                mark_after(c + 1);
                written_before = true;
            }
            blank_before = pooled;
            continue;
        }
        if (!in_run) {
            long charge = 1;
            if (c == 0 && (wrap_free || way == row_way::split)) charge = 0;
            else if (way == row_way::kept && c > 0 && !written_before && above_is != row_above::unknown &&
                     (above_is == row_above::none || !above->after_written[static_cast<size_t>(c)]) &&
                     !(c == in.cols - 2 && cell_changed(in.a, in.b, j + 1)))  // a backspace from waiting to wrap
                charge = 2;
            if (charge > 0) {
                f.bytes += charge;
                ++f.reached;
                if (charge == 2) ++f.reached_two;
            }
            if (blank_before >= 0) --(*pool)[static_cast<size_t>(blank_before)];
            after_last.clear();
        } else if (way != row_way::split &&
                   (!same_look(*last_text, *last_look, look) || !same_look(text, *last_look, look))) {
            ++f.boundaries;
            mark_after(c);
        }
        in_run = true;
        written_before = true;
        blank_before = -1;
        last_text = &text;
        last_look = &look;
        f.bytes += static_cast<long>(text.size());
        if (blank)
            f.blanks |= uint64_t{1} << in.looks.blank(look);
        else
            f.letters |= uint64_t{1} << in.looks.letter(look);
    }
    if (in_run) mark_after(in.cols);
    if (way == row_way::kept) {
        std::vector<long> by_look(in.looks.blanks.size(), 0);
        for (int k : after_last) ++by_look[static_cast<size_t>(k)];
        for (long n : by_look) f.erases += std::min(n, SHORTEST_ERASE);
    }
    return f;
}

// The most a row's looks and changes of look can add to the colours' bytes.
long colour_share(const row_figures& f) {
    return SHORTEST_SGR * (std::popcount(f.letters) + std::popcount(f.blanks)) + f.boundaries;
}

// Where moving the row's rest along may cost less than a row's figure
// (its bytes, erases and share of the colours), the row counts only what
// both ways cost at the least: the fewer bytes, the looks of the cells
// every way writes, and the free reaches claimed.
void allow_shifts(const bound_input& in, int r, long shifted, const std::vector<char>& written_anyway,
                  row_figures* f) {
    long own = f->bytes + f->erases;
    if (shifted >= own + colour_share(*f)) return;
    row_figures least;
    least.bytes = std::min(shifted, own);
    least.reached = least.reached_two = SCROLL_FREE_REACHES;
    for (int c = 0; c < in.cols; ++c) {
        if (!written_anyway[static_cast<size_t>(c)]) continue;
        size_t j = static_cast<size_t>(r * in.cols + c);
        if (is_blank_text(in.b.text[j]))
            least.blanks |= uint64_t{1} << in.looks.blank(in.b.colour[j]);
        else
            least.letters |= uint64_t{1} << in.looks.letter(in.b.colour[j]);
    }
    *f = least;
}

}  // namespace

namespace {

// The picture's figures summed into bytes: the colours need an SGR per look
// after the first, and each change of look inside a run costs an SGR or a
// byte to reach the part written apart; the free reaches take the runs
// charged most; an erase of the screen's rest or start costs an erase, and
// makes the blanks of one look only (pool: the erased rows' blanks by look).
long priced(const row_figures& f, const look_bits& looks, const std::vector<long>* pool, long free_reaches) {
    long looks_needed = looks.distinct(f.letters, f.blanks);
    long changes = looks_needed > 0 ? looks_needed - 1 : 0;
    long colours = SHORTEST_SGR * changes + std::max(0L, f.boundaries - changes);
    long erased = 0;
    if (pool != nullptr) {
        long sum = 0, largest = 0;
        for (long n : *pool) {
            long part = std::min(std::max(n, 0L), SHORTEST_ERASE);
            sum += part;
            largest = std::max(largest, part);
        }
        erased = SHORTEST_ERASE + sum - largest;
    }
    long twos = std::min(f.reached_two, free_reaches);
    long ones = std::min(f.reached - f.reached_two, free_reaches - twos);
    return f.bytes + colours + f.erases + erased - 2 * twos - ones;
}

// Without a scroll: the rows kept, or a part of the screen erased first from
// its start, its end, or both (where an erase starts or ends, its row split).
long bound_without_scroll(const picture& a, const picture& b, int rows, int cols, bool erase_in_colour,
                          bool shifts_along, long free_reaches) {
    look_bits looks;
    for (size_t i = 0; i < b.text.size(); ++i) {
        if (is_blank_text(b.text[i]))
            looks.blank(b.colour[i]);
        else
            looks.letter(b.colour[i]);
    }
    looks.finish();
    const size_t keys = looks.blanks.size();
    bound_input in{a, b, rows, cols, erase_in_colour, shifts_along, looks};
    std::vector<row_figures> kept, kept_after_split, erased, split;
    // first_pool[s * keys + k]: blanks of look k in the erased rows before s.
    std::vector<long> first_pool((static_cast<size_t>(rows) + 1) * keys, 0);
    row_reach above, here;
    std::vector<long> pool(keys);
    // How much more than its own figure the row above costs moved along: a
    // row moved along may leave its cursor anywhere, which is worth up to a
    // byte to each run of the row below that is charged two.
    long above_room = 0;
    for (int r = 0; r < rows; ++r) {
        bool wrap = r > 0 && cell_changed(a, b, static_cast<size_t>(r * cols - 1));
        kept.push_back(measure_row(in, r, row_way::kept, wrap, r == 0 ? row_above::none : row_above::known, &above,
                                   &here, nullptr));
        kept_after_split.push_back(measure_row(in, r, row_way::kept, r > 0, row_above::unknown, nullptr, nullptr, nullptr));
        std::swap(above, here);
        std::fill(pool.begin(), pool.end(), 0);
        erased.push_back(measure_row(in, r, row_way::erased, r > 0, row_above::unknown, nullptr, nullptr, &pool));
        split.push_back(measure_row(in, r, row_way::split, false, row_above::unknown, nullptr, nullptr, nullptr));
        for (size_t k = 0; k < keys; ++k)
            first_pool[(static_cast<size_t>(r) + 1) * keys + k] = first_pool[static_cast<size_t>(r) * keys + k] + pool[k];
        if (!shifts_along) continue;
        if (r > 0 && above_room < kept.back().reached_two) kept.back() = kept_after_split.back();
        long own = kept.back().bytes + kept.back().erases + colour_share(kept.back());
        above_room = SHORTEST_SHIFT_ALONG - own;
        if (own > SHORTEST_SHIFT_ALONG) {
            std::vector<char> anyway;
            long enough = 0;  // where moving the row along changes none of its figures
            for (const row_figures* f : {&kept.back(), &kept_after_split.back(), &split.back()})
                enough = std::max(enough, f->bytes + f->erases + colour_share(*f));
            long shifted = shifted_row_bytes(a, b, r, cols, erase_in_colour, &anyway, enough);
            above_room = shifted - own;
            for (row_figures* f : {&kept.back(), &kept_after_split.back(), &split.back()})
                allow_shifts(in, r, shifted, anyway, f);
        }
    }
    std::vector<row_figures> first_erased(static_cast<size_t>(rows) + 1), last_erased(static_cast<size_t>(rows) + 1);
    for (int r = 0; r < rows; ++r) {
        first_erased[static_cast<size_t>(r) + 1] = first_erased[static_cast<size_t>(r)];
        first_erased[static_cast<size_t>(r) + 1].add(erased[static_cast<size_t>(r)]);
    }
    for (int r = rows - 1; r >= 0; --r) {
        last_erased[static_cast<size_t>(r)] = last_erased[static_cast<size_t>(r) + 1];
        last_erased[static_cast<size_t>(r)].add(erased[static_cast<size_t>(r)]);
    }
    row_figures all_kept;
    for (const auto& f : kept) all_kept.add(f);
    long best = priced(all_kept, looks, nullptr, free_reaches);
    std::vector<long> both(keys);
    auto pooled = [&](int head, int tail) -> const std::vector<long>* {  // rows before head and from tail on
        for (size_t k = 0; k < keys; ++k)
            both[k] = first_pool[static_cast<size_t>(head) * keys + k] + first_pool[static_cast<size_t>(rows) * keys + k] -
                      first_pool[static_cast<size_t>(tail) * keys + k];
        return &both;
    };
    best = std::min(best, priced(first_erased[static_cast<size_t>(rows)], looks, pooled(rows, rows), free_reaches));
    // Erased: rows before head and from tail on; split: row head (when head
    // > 0) and row tail - 1 (when tail < rows; one row where they meet);
    // kept between.
    for (int head = 0; head < rows; ++head) {
        row_figures start = first_erased[static_cast<size_t>(head)];
        if (head > 0) start.add(split[static_cast<size_t>(head)]);
        int first_kept = head > 0 ? head + 1 : 0;
        auto kept_row = [&](int r) -> const row_figures& {
            return (r == first_kept && head > 0 ? kept_after_split : kept)[static_cast<size_t>(r)];
        };
        row_figures between;
        for (int tail = head + 1; tail <= rows; ++tail) {
            if (tail - 2 >= first_kept) between.add(kept_row(tail - 2));
            row_figures total = start;
            total.add(between);
            if (tail < rows) {
                if (tail - 1 != head || head == 0) total.add(split[static_cast<size_t>(tail - 1)]);
                total.add(last_erased[static_cast<size_t>(tail)]);
            } else if (tail - 1 >= first_kept) {
                total.add(kept_row(tail - 1));
            }
            if (head > 0 || tail < rows)
                best = std::min(best, priced(total, looks, pooled(head, tail), free_reaches));
        }
    }
    return best;
}

// Bytes every encoding pays at the least: the characters of the cells to
// write, whatever the order; a row's rest moved along, what that costs.
long characters_alone(const picture& a, const picture& b, int rows, int cols, bool erase_in_colour,
                      bool shifts_along, long stop) {
    long bytes = 0;
    std::vector<char> anyway;
    for (int r = 0; r < rows && bytes < stop; ++r) {
        long row = 0;
        for (int c = 0; c < cols; ++c) {
            size_t i = static_cast<size_t>(r * cols + c);
            if (cell_changed(a, b, i) && !(is_blank_text(b.text[i]) && erasable(b.colour[i], erase_in_colour)))
                row += static_cast<long>(b.text[i].size());
        }
        if (shifts_along && row > SHORTEST_SHIFT_ALONG)
            row = std::min(row, relaxed_shift_bytes(a, b, r, cols, erase_in_colour, &anyway));
        bytes += row;
    }
    return bytes;
}

}  // namespace

// Without a scroll, or with one of the band of changed rows by k (one byte a
// line at least), where a line it opens costs nothing where b is blank in a
// look the erase gives. Scrolls larger than FULL_SHIFT are bounded where
// their characters alone leave room under the best so far.
long lower_bound(const picture& a, const picture& b, int rows, int cols, const terminal_abilities& terminal) {
    bool erase_in_colour = terminal.bce, shifts_along = terminal.ich_dch;
    long best = bound_without_scroll(a, b, rows, cols, erase_in_colour, shifts_along, NO_SCROLL_FREE_REACHES);
    int first = -1, last = -1;
    if (!changed_band(a, b, rows, cols, &first, &last)) return best;
    const cell_colour erased{-1, -1, false, false};
    for (int k = -(last - first); k <= last - first; ++k) {
        int size = k > 0 ? k : -k;
        if (k == 0) continue;
        picture moved = shifted_band(a, first, last, k, cols, [&](picture& p, size_t i) {
            if (is_blank_text(b.text[i]) && erasable(b.colour[i], erase_in_colour)) {
                p.text[i] = b.text[i];
                p.colour[i] = b.colour[i];
            } else {
                p.text[i].assign(1, ' ');  // opened blank: the character must be written
                if (!erase_in_colour) p.colour[i] = erased;
            }
        });
        if (size > FULL_SHIFT &&
            size + characters_alone(moved, b, rows, cols, erase_in_colour, shifts_along, best) >= best)
            continue;
        best = std::min(best, size + bound_without_scroll(moved, b, rows, cols, erase_in_colour, shifts_along,
                                                         SCROLL_FREE_REACHES));
    }
    return best;
}

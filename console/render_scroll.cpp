// Choosing a scroll: which picture rows the terminal already shows
// elsewhere, from the program's own moves or from a search, and what the
// terminal shows once a region scrolled.
#include <algorithm>
#include <cstring>

#include "render_internal.h"

namespace con {
namespace render_detail {

bool row_as_sent(int want_row, int shown_row, int cols) {
    return whole_of(shown_row) &&
           memcmp(picture_of(want_row), sent_of(shown_row), static_cast<size_t>(cols) * 2) == 0;
}

namespace {

// What a scroll costs, about: the region and the moves; a line it opens,
// sent whole, frame and all; what a row costs at least where it is sent
// again (a move and a character).
constexpr int SCROLL_FIXED_COST = 20;
constexpr int SCROLL_LINE_COST = 12;
constexpr int MOVED_ROW_GAIN = 6;
constexpr int MAX_SCROLL = 4;  // rows a search tries to move at most
constexpr int NEARER_MIN = 0;  // pieces a shift must bring alike, net, to be priced

bool row_changed(int row, int first_col, int last_col) {
    if (first_col == 0 && row_as_sent(row, row, last_col)) return false;
    for (int c = first_col; c < last_col; ++c) {
        const uint8_t* p = &picture_of(row)[c * 2];
        if (!same_cell(shown_of(row)[c], p[0], renderer.looks[p[1]])) return true;
    }
    return false;
}

// True when shown row shown_row already holds picture row want_row.
bool rows_match(int want_row, int shown_row, int cols) {
    // The terminal's row want_row shows that picture row, and shown_row
    // shows the same, sent alike: told without reading a cell.
    if (renderer.match[want_row] == want_row && whole_of(want_row) && whole_of(shown_row) &&
        sent_id_of(want_row) == sent_id_of(shown_row))
        return true;
    if (row_as_sent(want_row, shown_row, cols)) return true;
    const uint8_t* p = picture_of(want_row);
    const shown_cell* s = shown_of(shown_row);
    for (int c = 0; c < cols; ++c)
        if (!same_cell(s[c], p[2 * c], renderer.looks[p[2 * c + 1]])) return false;
    return true;
}

// The terminal's rows a and b show the same cells: a row costs the same
// brought to either.
bool shown_alike(int a, int b, int cols) {
    if (whole_of(a) && whole_of(b)) return sent_alike(a, b, cols);
    const shown_cell* x = shown_of(a);
    const shown_cell* y = shown_of(b);
    for (int c = 0; c < cols; ++c)
        if (x[c].ch != y[c].ch || x[c].look != y[c].look) return false;
    return true;
}

bool blank_lines(int first, int last, int cols, uint16_t blank) {
    for (int row = first; row <= last; ++row) {
        const shown_cell* cells = shown_of(row);
        for (int c = 0; c < cols; ++c)
            if (cells[c].ch != ' ' || cells[c].look != blank) return false;
    }
    return true;
}

// FNV-1a: rows alike hash alike, and rows apart seldom do.
constexpr uint32_t FNV_OFFSET = 2166136261u, FNV_PRIME = 16777619u;

// Per row of first to last, the first row of the band alike, found by a
// hash and a comparison: rows alike need pricing once for the whole search
// (a blank screen is one such class, a picture emptied another).
template <class Hash, class Alike>
void classes_of(int first, int last, Hash hash_of, Alike alike, uint8_t* class_of) {
    uint32_t hash[MAX_SIDE];
    for (int row = first; row <= last; ++row) {
        hash[row] = hash_of(row);
        class_of[row] = static_cast<uint8_t>(row);
        for (int q = first; q < row; ++q)
            if (class_of[q] == q && hash[q] == hash[row] && alike(q, row)) {
                class_of[row] = static_cast<uint8_t>(q);
                break;
            }
    }
}

// What a class of picture rows costs brought to a class of the terminal's
// rows, once priced: a small table, open addressing.
struct pair_costs {
    static constexpr int SLOT_BITS = 11;
    static constexpr int SLOTS = 1 << SLOT_BITS;  // more than the pairs of a search (shifts and none, times rows)
    static_assert(SLOTS > (2 * MAX_SCROLL + 1) * MAX_SIDE && MAX_SIDE <= 128);
    static constexpr uint16_t FREE = 0xFFFF;
    static constexpr uint32_t SPREAD = 2654435761u;  // Knuth's multiplier: its top bits pick the slot
    uint16_t key[SLOTS];
    int16_t cost[SLOTS];  // a row's bytes, capped: on the stack of every search, in few pages
    pair_costs() { memset(key, 0xFF, sizeof key); }
    int16_t& at(int picture_class, int shown_class) {
        uint16_t k = static_cast<uint16_t>(picture_class << 7 | shown_class);  // rows fit in 7 bits
        for (uint32_t i = (k * SPREAD) >> (32 - SLOT_BITS);; i = (i + 1) & (SLOTS - 1)) {
            if (key[i] == k) return cost[i];
            if (key[i] == FREE) {
                key[i] = k;
                cost[i] = -1;
                return cost[i];
            }
        }
    }
};

// A row in pieces of PIECE cells, each told by a byte hashed from its cells'
// characters and looks: rows alike in most pieces are near.
constexpr int PIECE = 8;
struct row_pieces {
    uint8_t hash[(MAX_SIDE + PIECE - 1) / PIECE];
};

// A rotation and an exclusive or per cell, a multiplication per piece:
// the hash is asked of every cell of the band's rows, twice.
template <class Cell>
row_pieces pieces_of(int cols, Cell cell_at) {
    row_pieces p = {};
    for (int g = 0; g * PIECE < cols; ++g) {
        uint32_t h = 0;
        for (int c = g * PIECE; c < cols && c < (g + 1) * PIECE; ++c) h = (h << 7 | h >> 25) ^ cell_at(c);
        h *= FNV_PRIME;
        p.hash[g] = static_cast<uint8_t>(h >> 24);
    }
    return p;
}

// A picture cell's look is the one a shown cell holds once it is sent.
row_pieces picture_pieces(int row, int cols) {
    const uint8_t* p = picture_of(row);
    return pieces_of(cols, [p](int c) { return p[2 * c] | static_cast<uint32_t>(renderer.looks[p[2 * c + 1]]) << 8; });
}

row_pieces shown_pieces(int row, int cols) {
    const shown_cell* s = shown_of(row);
    return pieces_of(cols, [s](int c) { return s[c].ch | static_cast<uint32_t>(normal(s[c].look)) << 8; });
}

// The whole row's hash, from its pieces': rows alike hash alike.
uint32_t row_hash(const row_pieces& p, int cols) {
    uint32_t h = FNV_OFFSET;
    for (int g = 0; g * PIECE < cols; ++g) h = (h ^ p.hash[g]) * FNV_PRIME;
    return h;
}

int pieces_alike(const row_pieces& a, const row_pieces& b, int cols) {
    int alike = 0;
    for (int g = 0; g * PIECE < cols; ++g) alike += a.hash[g] == b.hash[g];
    return alike;
}

// The shift the search finds best over rows first to last, or 0: what the
// rows cost sent in place, against what they cost once the band moved (a
// row brought right costs nothing, one brought near costs its changes) and
// the scroll's own cost. Alike rows of the picture cost the same brought to
// alike rows of the terminal, so each pair of classes is priced once; a
// shift is given up once what is left of the band cannot bring it past the
// best so far. A shift that leaves no more of the rows' pieces alike than
// they are in place is not priced: on a page of new text none is.
int searched_shift(int first, int last, int cols, uint16_t blank) {
    // Where the terminal's rows are all the blank line a scroll opens (a
    // screen just cleared), each row costs the same brought from anywhere:
    // no shift can pay.
    if (blank_lines(first, last, cols, blank)) return 0;
    row_pieces picture_at[MAX_SIDE], shown_at[MAX_SIDE];
    int alike_in_place[MAX_SIDE];
    for (int row = first; row <= last; ++row) {
        picture_at[row] = picture_pieces(row, cols);
        shown_at[row] = shown_pieces(row, cols);
        alike_in_place[row] = pieces_alike(picture_at[row], shown_at[row], cols);
    }
    bool tried[2 * MAX_SCROLL + 1] = {};
    bool any = false;
    for (int k = -MAX_SCROLL; k <= MAX_SCROLL; ++k) {
        int size = k > 0 ? k : -k;
        if (k == 0 || size > last - first) continue;
        int closer = 0;
        for (int row = first; row <= last; ++row)
            if (row + k >= first && row + k <= last)
                closer += pieces_alike(picture_at[row], shown_at[row + k], cols) - alike_in_place[row];
        tried[k + MAX_SCROLL] = closer > NEARER_MIN;
        any = any || tried[k + MAX_SCROLL];
    }
    if (!any) return 0;
    int now[MAX_SIDE], opened[MAX_SIDE], now_below[MAX_SIDE + 1];
    uint8_t shown_class[MAX_SIDE], picture_class[MAX_SIDE];
    classes_of(first, last, [&](int row) { return row_hash(shown_at[row], cols); },
               [cols](int a, int b) { return shown_alike(a, b, cols); }, shown_class);
    classes_of(first, last, [&](int row) { return row_hash(picture_at[row], cols); },
               [cols](int a, int b) {
                   return memcmp(picture_of(a), picture_of(b), static_cast<size_t>(cols) * 2) == 0;
               },
               picture_class);
    pair_costs priced;
    // Picture row row brought to the terminal's row from, priced once per pair of classes.
    auto price = [&](int row, int from) {
        int16_t& cost = priced.at(picture_class[row], shown_class[from]);
        if (cost < 0) {
            int bytes = rows_match(row, from, cols) ? 0 : row_cost(row, from, cols, blank);
            cost = static_cast<int16_t>(std::min(bytes, static_cast<int>(INT16_MAX)));
        }
        return static_cast<int>(cost);
    };
    for (int row = first; row <= last; ++row) {
        now[row] = price(row, row);
        opened[row] = -1;
    }
    now_below[last + 1] = 0;
    for (int row = last; row >= first; --row) now_below[row] = now_below[row + 1] + now[row];
    auto moved_cost = [&](int row, int k) {
        int from = row + k;
        if (from >= first && from <= last) return price(row, from);
        if (opened[row] < 0) opened[row] = row_cost(row, -1, cols, blank);
        return opened[row];
    };
    int best_shift = 0, best_gain = 0;
    for (int k = -MAX_SCROLL; k <= MAX_SCROLL; ++k) {
        if (!tried[k + MAX_SCROLL]) continue;
        int gain = -SCROLL_FIXED_COST;
        for (int row = first; row <= last && gain + now_below[row] > best_gain; ++row)
            gain += now[row] - moved_cost(row, k);
        if (gain > best_gain) {
            best_gain = gain;
            best_shift = k;
        }
    }
    return best_shift;
}

// How the lines a scroll opens are priced.
enum class opened_price : uint8_t {
    whole_line,  // they come in the current look
    by_cells,    // they come blank in the default colours, drawn on already
    unknown,     // the same, with nothing drawn on them yet
};

// Whether the program's scroll of rows first to last by k saves bytes: what
// the rows it brings right would cost sent in place, against the scroll, the
// rows already right that it moves away and the lines it opens. Where those
// come blank in the default colours they are priced cell by cell, against
// their rows in place (where nothing is drawn on them yet, the lines they
// replace stand in: the program draws a window's lines alike); else each as
// a whole line, frame and all. Each row brought right saves at least a move
// and a character; only where that is not enough are they priced cell by
// cell, one by one until the scroll pays, so a flush of a tall screen stays
// in proportion to the change.
bool told_scroll_pays(int first, int last, int k, int cols, uint16_t blank, opened_price price) {
    bool price_opened = price != opened_price::whole_line;
    // An opened line costs at most its row written on a blank line; its row
    // in place is priced only where that bound leaves the answer open. Where
    // even every cell of the opened lines written leaves the scroll ahead,
    // they are not priced at all.
    auto opens = [&](int row) { return row + k < first || row + k > last; };
    int cost = SCROLL_FIXED_COST, brought = 0, first_brought = -1, opened_most = 0;
    for (int row = first; row <= last; ++row) {
        int from = row + k;
        if (opens(row)) {
            if (price_opened) opened_most += row_cost_at_most(row, cols);
            else cost += SCROLL_LINE_COST;
        } else if (renderer.match[row] == row) {
            cost += MOVED_ROW_GAIN;
        } else if (renderer.match[row] == from) {
            if (brought++ == 0) first_brought = row;
        }
    }
    int gain = brought * MOVED_ROW_GAIN;
    if (gain > cost + opened_most) return true;
    // What the rows brought right save is at least their changed letters:
    // where a few of those already beat the most the opened lines can cost,
    // the pricing below would find the scroll pays by those rows too.
    int saved_least = gain;
    for (int row = first_brought; row >= 0 && row <= last; ++row)
        if (!opens(row) && renderer.match[row] == row + k) {
            saved_least += row_cost_at_least(row, cols) - MOVED_ROW_GAIN;
            if (saved_least > cost + opened_most) return true;
        }
    if (price_opened)
        for (int row = first; row <= last; ++row)
            if (opens(row)) cost += row_cost(row, -1, cols, blank);
    if (gain > cost) return true;
    if (price_opened)
        for (int row = first; row <= last; ++row)
            if (opens(row)) cost -= row_cost(row, row, cols, blank);
    for (int row = first_brought; row >= 0 && row <= last && gain <= cost; ++row)
        if (!opens(row) && renderer.match[row] == row + k)
            gain += row_cost(row, row, cols, blank) - MOVED_ROW_GAIN;
    return gain > cost;
}

// Whether the region already set spans the band first to last and more,
// so that it may stand for it.
bool region_may_stay(int rows, int first, int last) {
    int top = renderer.region_top, bottom = renderer.region_bottom;
    return top >= 0 && bottom < rows && top <= first && bottom >= last && (top != first || bottom != last);
}

// Where the program's moves shifted rows by more than one amount: the shift
// k that most rows wait for, with the band of rows it spans; false where no
// row waits for any.
bool voted_shift(int rows, int moved, int* shift, int* first, int* last) {
    // Any shift a move can make: the program knows what it moved, so no
    // search limits it to a few rows.
    constexpr int SHIFTS = 2 * MAX_SIDE + 1;
    int votes[SHIFTS] = {}, low[SHIFTS], high[SHIFTS], widest = 0;
    for (int row = moved; row < rows; ++row) {
        int k = renderer.match[row] - row;
        if (renderer.match[row] < 0 || k == 0) continue;
        int i = k + MAX_SIDE, from = row + k;
        if (votes[i]++ == 0) low[i] = k > 0 ? row : from;
        high[i] = k > 0 ? from : row;
        widest = std::max(widest, k > 0 ? k : -k);
    }
    int k = 0;
    for (int i = 1; i <= widest; ++i) {
        if (votes[MAX_SIDE + i] > votes[MAX_SIDE + k]) k = i;
        if (votes[MAX_SIDE - i] > votes[MAX_SIDE + k]) k = -i;
    }
    if (k == 0) return false;
    *shift = k;
    *first = low[MAX_SIDE + k];
    *last = high[MAX_SIDE + k];
    return true;
}

// The scroll the program's moves make: the shift k that most rows wait
// for (the terminal shows their picture exactly k rows below, or above),
// where it is worth it, with the band of rows it spans; 0 where none is.
// Rows from drawn_first to drawn_last are to be drawn, and count as changed.
int told_shift(int rows, int cols, uint16_t blank, int* first, int* last, int drawn_first, int drawn_last) {
    // Most flushes follow no move: no shift to count votes for.
    int moved = 0;
    while (moved < rows && (renderer.match[moved] < 0 || renderer.match[moved] == moved)) ++moved;
    if (moved == rows) return 0;
    // Most moves shift all the rows they move alike: that shift, unvoted.
    int k = renderer.match[moved] - moved, last_shifted = moved;
    bool alike = true;
    for (int row = moved + 1; row < rows && alike; ++row) {
        int m = renderer.match[row];
        if (m < 0 || m == row) continue;
        alike = m - row == k;
        last_shifted = row;
    }
    if (alike) {
        *first = k > 0 ? moved : moved + k;
        *last = k > 0 ? last_shifted + k : last_shifted;
    } else if (!voted_shift(rows, moved, &k, first, last)) {
        return 0;
    }
    // The region spans only rows that changed, as a search's would.
    auto unchanged = [&](int row) {
        if (row >= drawn_first && row <= drawn_last) return false;
        return renderer.match[row] == row || row_as_sent(row, row, cols);
    };
    int outer_first = *first, outer_last = *last;
    while (*first < *last && unchanged(*first)) ++*first;
    while (*last > *first && unchanged(*last)) --*last;
    // Whether the region set may stay for lines still to be drawn turns on
    // what is drawn. Where the terminal erases in colour, the lines they
    // replace stand in for them, as above; where it does not, each blank of
    // theirs is a byte and the flush finds all this again.
    opened_price price = blank != DEFAULT_LOOK ? opened_price::whole_line
                         : drawn_first < 0     ? opened_price::by_cells
                                               : opened_price::unknown;
    if (price == opened_price::unknown && !renderer.caps.bce && region_may_stay(rows, *first, *last)) return 0;
    // A row found unchanged needs nothing more of this flush.
    auto settled = [](int row) {
        renderer.match[row] = static_cast<int8_t>(row);
        renderer.dirty[row] = false;
    };
    for (int row = outer_first; row < *first; ++row) settled(row);
    for (int row = *last + 1; row <= outer_last; ++row) settled(row);
    if (*last - *first < (k > 0 ? k : -k)) return 0;
    return told_scroll_pays(*first, *last, k, cols, blank, price) ? k : 0;
}

// What the terminal shows after rows first to last scrolled by k: the band
// moved, the lines it opened blank; and which picture rows it now shows.
void shift_shown(int first, int last, int k, int rows, int cols, uint16_t blank) {
    forget_row_costs();  // the rows' costs in place were of the rows as they stood
    uint8_t moved[MAX_SIDE];
    for (int row = first; row <= last; ++row) {
        int from = row + k;
        // The slots that fall off one end come back, blank, at the other.
        moved[row] = renderer.slot[from >= first && from <= last ? from : from - (last - first + 1) * (k > 0 ? 1 : -1)];
    }
    for (int row = first; row <= last; ++row) {
        renderer.slot[row] = moved[row];
        int from = row + k;
        if (from < first || from > last) {
            keep_shown(row);
            shown_cell* cells = shown_of(row);
            for (int c = 0; c < cols; ++c) cells[c] = {' ', blank};
            whole_of(row) = false;
        }
    }
    for (int row = 0; row < rows; ++row) {
        int m = renderer.match[row];
        if (m < first || m > last) continue;
        m -= k;
        renderer.match[row] = static_cast<int8_t>(m >= first && m <= last ? m : -1);
    }
    for (int row = first; row <= last; ++row) renderer.dirty[row] = renderer.match[row] != row;
}

// Widens the band first to last to the region already set, where the rows
// that adds cost no more than setting the region anew: the region then
// stays, and so does the next scroll's. Where a text ends above the bottom
// of its window, a scroll's band shrinks a row with each press, but the
// blank rows below it move onto themselves.
void keep_region(int rows, int cols, int k, uint16_t blank, int* first, int* last) {
    if (!region_may_stay(rows, *first, *last)) return;
    int top = renderer.region_top, bottom = renderer.region_bottom;
    auto in = [](int row, int low, int high) { return row >= low && row <= high; };
    auto opened_cost = [&](int row) { return row_cost(row, -1, cols, blank); };
    // Most rows it adds are already right where they land: a comparison of
    // memory, remembered, so that the flush does not compare them again.
    bool lands_right[MAX_SIDE] = {};
    auto moved_cost = [&](int row, int from) {
        if (!rows_match(row, from, cols)) return row_cost(row, from, cols, blank);
        lands_right[row] = from != row;
        return 0;
    };
    int extra = 0, saved = static_cast<int>(with_params(param::csr, *first, *last).length);
    // The lines each way opens, pair by pair: where their pictures are alike, so are their costs.
    for (int i = 0; i < (k > 0 ? k : -k) && extra <= saved; ++i) {
        int banded = k > 0 ? *last - i : *first + i, regioned = k > 0 ? bottom - i : top + i;
        if (memcmp(picture_of(banded), picture_of(regioned), static_cast<size_t>(cols) * 2) != 0)
            extra += opened_cost(regioned) - opened_cost(banded);
    }
    // The rows the region moves and the band leaves where they are, or
    // opens, in their order: those above the band, the lines the band opens
    // and those below it. The rest of the band moves alike either way.
    int opened_low = k > 0 ? *last - k + 1 : *first, opened_high = k > 0 ? *last : *first - k - 1;
    auto each_weighed = [&](auto&& go_on) {
        for (int row = top; row < *first; ++row)
            if (!go_on(row)) return;
        for (int row = opened_low; row <= opened_high; ++row)
            if (!go_on(row)) return;
        for (int row = *last + 1; row <= bottom; ++row)
            if (!go_on(row)) return;
    };
    if (extra <= saved)
        each_weighed([&](int row) {
            int from = row + k;
            bool in_band = in(row, *first, *last);
            int banded = in_band || renderer.match[row] == row ? 0 : moved_cost(row, row);
            int regioned = in(from, top, bottom) ? moved_cost(row, from) : 0;
            extra += regioned - banded;
            return extra <= saved;
        });
    if (extra > saved) return;
    each_weighed([&](int row) {
        if (lands_right[row]) renderer.match[row] = static_cast<int8_t>(row + k);
        return true;
    });
    *first = top;
    *last = bottom;
}

// The look the lines a scroll opens come in, and the look of their blanks
// as the renderer records them.
struct scroll_looks {
    uint16_t fill, blank;
};

scroll_looks looks_of_scroll(int cols) {
    // A region spans whole lines: on a terminal wider than the picture the
    // lines it opens reach past it, so they are opened in the default
    // colours, which every terminal erases with alike.
    bool wide = cols < renderer.term_cols;
    // Emulators differ on whether the lines a scroll opens in a reverse look
    // come reversed: the scroll goes in the default look then.
    uint16_t fill = wide || look_reverse(renderer.cur_look) ? DEFAULT_LOOK : renderer.cur_look;
    return {fill, renderer.caps.bce ? fill : DEFAULT_LOOK};
}

// The scroll's bytes; first and last become the band it moves.
void emit_scroll(int rows, int cols, int k, int* first, int* last, scroll_looks looks) {
    keep_region(rows, cols, k, looks.blank, first, last);
    set_look(looks.fill);
    set_region(*first, *last);
    bool waiting_at_bottom = renderer.cur_row == *last && renderer.cur_col == renderer.term_cols;
    // The next character at the bottom row's start may scroll by wrapping,
    // where the line it opens is taken to come in the default colours: tmux
    // opens it so whatever the current colour, others in that colour.
    if (k == 1 && waiting_at_bottom && looks.blank == DEFAULT_LOOK) {
        renderer.scroll_by_wrap = true;
        renderer.scroll_look = looks.fill;
    } else {
        // Line feeds and reverse line feeds (every terminal with a region
        // has them) keep the column: a cursor already on the row stays.
        int row = k > 0 ? *last : *first;
        bool on_row = renderer.cur_row == row && renderer.cur_col >= 0 && renderer.cur_col < renderer.term_cols;
        move_to(row, on_row ? renderer.cur_col : 0, false);
        for (int i = 0; i < (k > 0 ? k : -k); ++i)
            if (k > 0) emit("\n", 1);
            else emit(renderer.caps.ri);
    }
}

void send_scroll(int rows, int cols, int k, int first, int last, scroll_looks looks) {
    emit_scroll(rows, cols, k, &first, &last, looks);
    shift_shown(first, last, k, rows, cols, looks.blank);
}

}  // namespace

// Moves the rows that moved with a scrolling region, where that saves bytes:
// the scroll the program's moves make, or else the best one a search finds.
void scroll_if_worth(int rows, int cols) {
    if (renderer.caps.csr == nullptr) return;
    scroll_looks looks = looks_of_scroll(cols);
    int first = -1, last = -1;
    int k = told_shift(rows, cols, looks.blank, &first, &last, -1, -1);
    if (k == 0) {
        // Only rows drawn on since the last flush can have changed.
        for (int row = 0; row < rows; ++row)
            if (renderer.dirty[row] && row_changed(row, 0, cols)) {
                if (first < 0) first = row;
                last = row;
            }
        if (first < 0 || last - first < 2) return;
        k = searched_shift(first, last, cols, looks.blank);
        if (k == 0) return;
    }
    send_scroll(rows, cols, k, first, last, looks);
}

size_t scroll_told_now(int rows, int cols, size_t (*send_now)(const char* bytes, size_t length)) {
    if (renderer.caps.csr == nullptr || renderer.left_first < 0) return 0;
    scroll_looks looks = looks_of_scroll(cols);
    int first = -1, last = -1;
    int k = told_shift(rows, cols, looks.blank, &first, &last, renderer.left_first, renderer.left_last);
    if (k == 0) return 0;
    emit_scroll(rows, cols, k, &first, &last, looks);
    // Out before the record of it: the terminal starts on it sooner. Only
    // what goes at once, so that no wait (and no way out taken in one)
    // comes before the record.
    size_t taken = send_now != nullptr ? send_now(renderer.out, renderer.out_used) : 0;
    shift_shown(first, last, k, rows, cols, looks.blank);
    renderer.scrolled_at_move = true;
    return taken;
}

}  // namespace render_detail
}  // namespace con

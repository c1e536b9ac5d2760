// The screen renderer. It keeps two pictures: the one the program put, and
// the one the terminal shows (as far as known), and sends the difference:
// changed cells, rows that moved as a scroll, long blanks as erases.
#include "render.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "render_internal.h"
// After our own headers: curses.h defines macros named like console functions.
#include <curses.h>
#include <term.h>

namespace con {
namespace {

using namespace render_detail;

// The cost model, shared by the sending and the estimate of a row's cost:
// a run of changes takes in up to QUIET_RUN unchanged cells rather than move
// over them; blanks that end a run are erased from ERASE_TAIL_MIN on, blanks
// inside one from ERASE_INSIDE_MIN (an erase and a step right); a move costs
// about MOVE_COST bytes.
constexpr int QUIET_RUN = 4;
constexpr int ERASE_TAIL_MIN = 4;
constexpr int ERASE_INSIDE_MIN = 10;
constexpr int MOVE_COST = 5;
// What a scroll costs, about: the region and the moves, and each line it
// opens (sent whole, frame and all); what a row it leaves right saves when
// the program told the move (at least a move and a character).
constexpr int SCROLL_FIXED_COST = 20;
constexpr int SCROLL_LINE_COST = 12;
constexpr int MAX_SCROLL = 4;  // rows a search tries to move at most
constexpr int MOVED_ROW_GAIN = 6;

// An erase to the end of the line fills with the current background where
// the terminal erases in colour, else with the default; past the picture
// the terminal's cells must stay in the default colours.
bool line_erase_fits(uint16_t look) {
    if (renderer.caps.el == nullptr || look_reverse(look)) return false;
    bool default_bg = look_bg(normal(look)) == 16;
    if (renderer.cols < renderer.term_cols) return default_bg;
    return renderer.caps.bce || default_bg;
}

// The cursor after characters were written up to column end. Past the last
// column a terminal with the line-end glitch waits to wrap (the next
// character starts the next line); any other may have wrapped or not,
// whatever its description says: the cursor is then unknown.
void cursor_after_writing(int end) {
    renderer.cur_col = end;
    if (end < renderer.term_cols) return;
    if (renderer.caps.auto_margin && renderer.caps.eat_newline) {
        renderer.cur_col = renderer.term_cols;
    } else {
        renderer.cur_row = renderer.cur_col = -1;
    }
}

// Sends count cells from the picture. Blanks go as erases where the
// terminal has them: the repeat sequence (REP) is not used, since many
// terminals that call themselves xterm leave it out and would show garbage.
// Characters gathered to go out in one piece, between the sequences that
// must come first.
struct pending_text {
    char bytes[MAX_SIDE * 4];
    size_t used = 0;
    void send() {
        emit(bytes, used);
        used = 0;
    }
    // run copies of ch, the line-drawing set switched first where needed.
    void add(uint8_t ch, int run) {
        char glyph_bytes[4];
        bool acs = false;
        int n = 1;
        if (ch >= 0x20 && ch < 0x7F) glyph_bytes[0] = static_cast<char>(ch);  // plain ASCII, the most of it
        else n = glyph(ch, glyph_bytes, &acs);
        if (acs != renderer.in_acs) {
            send();
            emit(acs ? renderer.caps.smacs : renderer.caps.rmacs);
            renderer.in_acs = acs;
        }
        for (int k = 0; k < run; ++k)
            for (int b = 0; b < n; ++b) bytes[used++] = glyph_bytes[b];
    }
};

void put_cells(int row, int col, int count) {
    const uint8_t* src = &picture_of(row)[col * 2];
    pending_text text;
    int i = 0;
    while (i < count) {
        uint8_t ch = src[2 * i], attr = src[2 * i + 1];
        uint16_t look = renderer.looks[attr];
        int run = 1;
        while (i + run < count && src[2 * (i + run)] == ch && src[2 * (i + run) + 1] == attr) ++run;
        bool at_end = i + run == count;
        bool erasable = is_blank(ch) && renderer.caps.ech && renderer.caps.bce && !look_reverse(look);
        bool to_line_end = at_end && col + count == renderer.cols && is_blank(ch) && line_erase_fits(look);
        bool erase_tail = at_end && run >= ERASE_TAIL_MIN && (erasable || to_line_end);
        bool erase_inside = erasable && run >= ERASE_INSIDE_MIN && renderer.caps.cuf;
        if (i == 0) move_to(row, col, !erase_tail && !erase_inside);
        if (renderer.cur_look == UNKNOWN_LOOK || normal(look) != normal(renderer.cur_look)) {
            text.send();
            set_look(look);
        }
        for (int k = 0; k < run; ++k) shown_of(row)[col + i + k] = {ch, look};
        // Blanks that end the stretch are erased in place, cursor unmoved:
        // to the end of the line where that leaves the right cells.
        if (erase_tail) {
            text.send();
            param_text erase = with_params(param::ech, run);
            const char* ech = erasable ? erase.text : nullptr;
            emit(to_line_end && (ech == nullptr || strlen(renderer.caps.el) <= strlen(ech)) ? renderer.caps.el : ech);
            renderer.cur_col = col + i;
            return;
        }
        // A long run of blanks inside it: erased, and stepped over.
        if (erase_inside) {
            text.send();
            emit(with_params(param::ech, run).text);
            emit(with_params(param::cuf, run).text);
        } else {
            text.add(ch, run);
        }
        i += run;
    }
    text.send();
    cursor_after_writing(col + count);
}


// True when the terminal's row shown_row holds picture row want_row as it was
// sent whole: one comparison of bytes, no look at each cell.
bool row_as_sent(int want_row, int shown_row, int cols) {
    return whole_of(shown_row) &&
           memcmp(picture_of(want_row), sent_of(shown_row), static_cast<size_t>(cols) * 2) == 0;
}

bool row_changed(int row, int first_col, int last_col) {
    if (first_col == 0 && row_as_sent(row, row, last_col)) return false;
    for (int c = first_col; c < last_col; ++c) {
        const uint8_t* p = &picture_of(row)[c * 2];
        if (!same_cell(shown_of(row)[c], p[0], renderer.looks[p[1]])) return true;
    }
    return false;
}

// About the bytes it takes to bring shown row shown_row (-1: a blank line
// of the given look) to picture row want_row: the changed characters, runs
// of blanks as an erase, and a move for each stretch of changes.
int row_cost(int want_row, int shown_row, int cols, uint16_t blank) {
    bool changed[MAX_SIDE];
    int last_change = -1;
    for (int c = 0; c < cols; ++c) {
        const uint8_t* p = &picture_of(want_row)[c * 2];
        shown_cell s = shown_row >= 0 ? shown_of(shown_row)[c] : shown_cell{' ', blank};
        changed[c] = !same_cell(s, p[0], renderer.looks[p[1]]);
        if (changed[c]) last_change = c;
    }
    // As the flush sends it: short unchanged gaps go along with the changes.
    int cost = 0, run = 0, quiet = QUIET_RUN + 1;
    uint8_t run_ch = 0;
    for (int c = 0; c <= last_change; ++c) {
        quiet = changed[c] ? 0 : quiet + 1;
        if (quiet > QUIET_RUN) {
            run = 0;
            continue;
        }
        if (changed[c] && c > 0 && (c <= QUIET_RUN || run == 0)) {
            bool stretch = false;
            for (int k = c - 1; k >= 0 && k >= c - QUIET_RUN; --k) stretch = stretch || changed[k];
            if (!stretch) cost += MOVE_COST;
        } else if (c == 0 && changed[c]) {
            cost += MOVE_COST;
        }
        uint8_t ch = picture_of(want_row)[c * 2];
        run = ch == run_ch ? run + 1 : 1;
        run_ch = ch;
        if (!is_blank(ch) || run < ERASE_INSIDE_MIN) cost += ch < 0x80 ? 1 : 3;  // a long run of blanks: an erase
    }
    return cost;
}

// True when shown row shown_row already holds picture row want_row.
bool rows_match(int want_row, int shown_row, int cols) {
    if (row_as_sent(want_row, shown_row, cols)) return true;
    const uint8_t* p = picture_of(want_row);
    const shown_cell* s = shown_of(shown_row);
    for (int c = 0; c < cols; ++c)
        if (!same_cell(s[c], p[2 * c], renderer.looks[p[2 * c + 1]])) return false;
    return true;
}

// The shift the search finds best over rows first to last, or 0: the rows
// that a move leaves right and that would otherwise be sent again, less the
// scroll's own cost.
int searched_shift(int first, int last, int cols, uint16_t blank) {
    int now[MAX_SIDE];
    for (int row = first; row <= last; ++row) now[row] = row_cost(row, row, cols, blank);
    int best_shift = 0, best_gain = 0;
    for (int k = -MAX_SCROLL; k <= MAX_SCROLL; ++k) {
        int size = k > 0 ? k : -k;
        if (k == 0 || size > last - first) continue;
        int gain = -SCROLL_FIXED_COST - SCROLL_LINE_COST * size;
        for (int row = first; row <= last; ++row) {
            int from = row + k;
            if (from < first || from > last || now[row] == 0) continue;
            if (rows_match(row, from, cols)) gain += now[row];
        }
        if (gain > best_gain) {
            best_gain = gain;
            best_shift = k;
        }
    }
    return best_shift;
}

// The scroll the program's moves make: the shift k that most rows wait
// for (the terminal shows their picture exactly k rows below, or above),
// where it is worth it, with the band of rows it spans; 0 where none is.
int told_shift(int rows, int cols, int* first, int* last) {
    // Any shift a move can make: the program knows what it moved, so no
    // search limits it to a few rows.
    constexpr int SHIFTS = 2 * MAX_SIDE + 1;
    int votes[SHIFTS] = {}, low[SHIFTS], high[SHIFTS];
    for (int row = 0; row < rows; ++row) {
        int k = renderer.match[row] - row;
        if (renderer.match[row] < 0 || k == 0) continue;
        int i = k + MAX_SIDE, from = row + k;
        if (votes[i]++ == 0) low[i] = k > 0 ? row : from;
        high[i] = k > 0 ? from : row;
    }
    int k = 0;
    for (int i = 1; i < rows; ++i) {
        if (votes[MAX_SIDE + i] > votes[MAX_SIDE + k]) k = i;
        if (votes[MAX_SIDE - i] > votes[MAX_SIDE + k]) k = -i;
    }
    if (k == 0) return 0;
    *first = low[MAX_SIDE + k];
    *last = high[MAX_SIDE + k];
    // The region spans only rows that changed, as a search's would; a row
    // found unchanged needs nothing more of this flush.
    auto unchanged = [&](int row) {
        if (renderer.match[row] != row && !row_as_sent(row, row, cols)) return false;
        renderer.match[row] = static_cast<int8_t>(row);
        renderer.dirty[row] = false;
        return true;
    };
    while (*first < *last && unchanged(*first)) ++*first;
    while (*last > *first && unchanged(*last)) --*last;
    if (*last - *first < (k > 0 ? k : -k)) return 0;
    // Rows of the band already right where they are would be sent again.
    int gain = votes[MAX_SIDE + k] * MOVED_ROW_GAIN - SCROLL_FIXED_COST - SCROLL_LINE_COST * (k > 0 ? k : -k);
    for (int row = *first; row <= *last; ++row)
        if (renderer.match[row] == row) gain -= MOVED_ROW_GAIN;
    return gain > 0 ? k : 0;
}

// What the terminal shows after rows first to last scrolled by k: the band
// moved, the lines it opened blank; and which picture rows it now shows.
void shift_shown(int first, int last, int k, int rows, int cols, uint16_t blank) {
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

// Moves the rows that moved with a scrolling region, where that saves bytes:
// the scroll the program's moves make, or else the best one a search finds.
void scroll_if_worth(int rows, int cols) {
    if (renderer.caps.csr == nullptr) return;
    // A region spans whole lines: on a terminal wider than the picture the
    // lines it opens reach past it, so they are opened in the default
    // colours, which every terminal erases with alike.
    bool wide = cols < renderer.term_cols;
    uint16_t blank = renderer.caps.bce && !wide ? renderer.cur_look : DEFAULT_LOOK;
    int first = -1, last = -1;
    int k = told_shift(rows, cols, &first, &last);
    if (k == 0) {
        // Only rows drawn on since the last flush can have changed.
        for (int row = 0; row < rows; ++row)
            if (renderer.dirty[row] && row_changed(row, 0, cols)) {
                if (first < 0) first = row;
                last = row;
            }
        if (first < 0 || last - first < 2) return;
        k = searched_shift(first, last, cols, blank);
        if (k == 0) return;
    }
    set_look(wide ? DEFAULT_LOOK : renderer.cur_look);
    set_region(first, last);
    if (k > 0) {
        move_to(last, 0, false);
        // Line feeds and reverse line feeds: every terminal with a region has them.
        for (int i = 0; i < k; ++i) emit("\n", 1);
    } else {
        move_to(first, 0, false);
        for (int i = 0; i < -k; ++i) emit(renderer.caps.ri);
    }
    shift_shown(first, last, k, rows, cols, blank);
}

// Sends one picture cell's character at the cursor, which then moves on.
void put_glyph(int row, int col) {
    const uint8_t* p = &picture_of(row)[col * 2];
    set_look(renderer.looks[p[1]]);
    char bytes[4];
    bool acs;
    int n = glyph(p[0], bytes, &acs);
    if (acs != renderer.in_acs) {
        emit(acs ? renderer.caps.smacs : renderer.caps.rmacs);
        renderer.in_acs = acs;
    }
    emit(bytes, static_cast<size_t>(n));
    ++renderer.cur_col;
}

// The last cell of a terminal that scrolls when it is written: its
// character goes one to the left, and inserting the neighbour there pushes
// it into the corner.
void fill_corner(int row, int col) {
    const uint8_t* p = &picture_of(row)[col * 2];
    if (same_cell(shown_of(row)[col], p[0], renderer.looks[p[1]])) return;
    bool insert_char = renderer.caps.ich1 != nullptr || renderer.caps.ich != nullptr,
         insert_mode = renderer.caps.smir != nullptr && renderer.caps.rmir != nullptr;
    if (!insert_char && !insert_mode) return;  // it stays as it is
    move_to(row, col - 1, true);
    put_glyph(row, col);
    move_to(row, col - 1, false);
    if (insert_char) {
        emit(renderer.caps.ich1 != nullptr ? renderer.caps.ich1 : format_cap(renderer.caps.ich, 1));
    } else {
        emit(renderer.caps.smir);
    }
    put_glyph(row, col - 1);
    if (!insert_char) emit(renderer.caps.rmir);
    shown_of(row)[col] = {p[0], renderer.looks[p[1]]};
    const uint8_t* q = p - 2;
    shown_of(row)[col - 1] = {q[0], renderer.looks[q[1]]};
    renderer.cur_row = renderer.cur_col = -1;
}

// The description's strings the renderer sends.
void read_strings(caps_record& c) {
    c.cup = cap("cup");
    c.csr = cap("csr");
    c.hpa = cap("hpa");
    c.cuf = cap("cuf");
    c.ri = cap("ri");
    c.sgr0 = cap("sgr0");
    c.setaf = cap("setaf");
    c.setab = cap("setab");
    c.bold = cap("bold");
    c.rev = cap("rev");
    c.blink = cap("blink");
    c.smacs = cap("smacs");
    c.rmacs = cap("rmacs");
    c.clear = cap("clear");
    c.ech = cap("ech");
    c.el = cap("el");
    c.ich1 = cap("ich1");
    c.ich = cap("ich");
    c.smir = cap("smir");
    c.rmir = cap("rmir");
}

// Nothing is known of what the terminal's rows show.
void forget_rows() {
    for (int row = 0; row < MAX_SIDE; ++row) {
        renderer.slot[row] = static_cast<uint8_t>(row);
        renderer.sent_whole[row] = false;
        renderer.match[row] = -1;
        renderer.dirty[row] = true;
    }
}

void repaint_unknown() {
    if (renderer.region_top >= 0) set_region(-1, -1);
    renderer.cur_look = UNKNOWN_LOOK;  // the next change of attributes resets first
    set_look(DEFAULT_LOOK);
    if (renderer.in_acs) emit(renderer.caps.rmacs);
    renderer.in_acs = false;
    emit(renderer.caps.clear);
    renderer.cur_row = renderer.cur_col = 0;
    for (auto& cell : renderer.shown) cell = {' ', DEFAULT_LOOK};
    forget_rows();
    renderer.known = true;
}


}  // namespace

bool render_describe(const char* term, int fd) {
    int err = 0;
    return term != nullptr && term[0] != '\0' && setupterm(term, fd, &err) == OK;
}

const char* render_string(const char* name) { return cap(name); }

int render_number(const char* name) { return tigetnum(const_cast<char*>(name)); }

int render_colours() {
    int colours = tigetnum(const_cast<char*>("colors"));
    return colours > 0 ? colours : 0;
}

bool render_setup(bool utf8, bool colour, bool trust_bce) {
    caps_record& c = renderer.caps;
    c.utf8 = utf8;
    read_strings(c);
    if (c.cup == nullptr) return false;
    if (c.ri == nullptr) c.csr = nullptr;  // no way back down: no regions
    int colours = tigetnum(const_cast<char*>("colors"));
    c.colour = colour && colours >= 8 && c.setaf != nullptr && c.setab != nullptr;
    c.bright = colours >= 16;
    c.bce = trust_bce && tigetflag(const_cast<char*>("bce")) > 0;
    c.eat_newline = tigetflag(const_cast<char*>("xenl")) > 0;
    c.auto_margin = tigetflag(const_cast<char*>("am")) > 0;
    // Terminals that speak the common escape language get combined SGRs.
    renderer.out_of_memory = false;
    auto speaks = [](const char* capability, const char* expect, int a, int b) {
        return capability != nullptr && strcmp(format_cap(capability, a, b), expect) == 0;
    };
    c.ansi_sgr = c.sgr0 != nullptr && strstr(c.sgr0, "\033[") != nullptr &&
                 (!c.colour || (speaks(c.setaf, "\033[31m", 1, 0) && speaks(c.setab, "\033[41m", 1, 0) &&
                                (!c.bright || speaks(c.setaf, "\033[91m", 9, 0))));
    c.ansi_moves = speaks(c.cup, "\033[5;10H", 4, 9) && (!c.hpa || speaks(c.hpa, "\033[10G", 9, 0)) &&
                   (!c.cuf || speaks(c.cuf, "\033[7C", 7, 0)) && (!c.csr || speaks(c.csr, "\033[2;6r", 1, 5)) &&
                   (!c.ech || speaks(c.ech, "\033[5X", 5, 0));
    const char* acsc = cap("acsc");
    memset(c.acs, 0, sizeof c.acs);
    if (acsc != nullptr && c.smacs != nullptr && c.rmacs != nullptr)
        for (const char* p = acsc; p[0] && p[1]; p += 2)
            if (static_cast<unsigned char>(p[0]) < 128) c.acs[static_cast<int>(p[0])] = p[1];
    for (int a = 0; a < 256; ++a) renderer.looks[a] = look_of(static_cast<uint8_t>(a));
    renderer.known = false;
    renderer.region_top = renderer.region_bottom = -1;
    return true;
}

void render_picture(int rows, int cols) {
    renderer.rows = rows;
    renderer.cols = cols;
    for (int i = 0; i < rows * cols; ++i) {
        renderer.picture[2 * i] = ' ';
        renderer.picture[2 * i + 1] = 7;
    }
    for (int row = 0; row < MAX_SIDE; ++row) renderer.picture_slot[row] = static_cast<uint8_t>(row);
    forget_rows();  // sent is laid out by the old width
}

void render_terminal(int rows, int cols) {
    renderer.term_rows = rows > MAX_TERMINAL ? MAX_TERMINAL : rows;
    renderer.term_cols = cols > MAX_TERMINAL ? MAX_TERMINAL : cols;
    renderer.known = false;
}

void render_put(int row, int col, const uint8_t* cells, int count) {
    memcpy(&picture_of(row)[col * 2], cells, static_cast<size_t>(count) * 2);
    renderer.dirty[row] = true;
    renderer.match[row] = -1;
}

const uint8_t* render_cell(int row, int col) { return &picture_of(row)[col * 2]; }

namespace {

// Picture rows top to bottom, whole, to start at dest_top: the moved rows
// take their slots along; each row the move leaves keeps its cells, copied
// into a slot that a row written over gave up.
void move_rows(int top, int bottom, int dest_top) {
    uint8_t slots[MAX_SIDE];
    int8_t matches[MAX_SIDE];
    memcpy(slots, renderer.picture_slot, sizeof slots);
    memcpy(matches, renderer.match, sizeof matches);
    int count = bottom - top + 1, dest_bottom = dest_top + count - 1;
    for (int i = 0; i < count; ++i) {
        renderer.picture_slot[dest_top + i] = slots[top + i];
        renderer.match[dest_top + i] = matches[top + i];
        renderer.dirty[dest_top + i] = true;
    }
    // Rows written over but not moved from gave up their slots.
    int freed = dest_top < top ? dest_top : (dest_top > bottom + 1 ? dest_top : bottom + 1);
    for (int row = top; row <= bottom; ++row) {
        if (row >= dest_top && row <= dest_bottom) continue;  // written over
        uint8_t slot = slots[freed++];
        memcpy(&renderer.picture[slot * renderer.cols * 2], &renderer.picture[slots[row] * renderer.cols * 2],
               static_cast<size_t>(renderer.cols) * 2);
        renderer.picture_slot[row] = slot;
    }
}

}  // namespace

void render_move(int top, int bottom, int left, int right, int dest_top, int dest_left) {
    // Clipped to what lies inside the picture at both ends.
    if (left < 0) dest_left -= left, left = 0;
    if (top < 0) dest_top -= top, top = 0;
    if (dest_left < 0) left -= dest_left, dest_left = 0;
    if (dest_top < 0) top -= dest_top, dest_top = 0;
    if (right >= renderer.cols) right = renderer.cols - 1;
    if (bottom >= renderer.rows) bottom = renderer.rows - 1;
    if (dest_left + right - left >= renderer.cols) right = renderer.cols - 1 - dest_left + left;
    if (dest_top + bottom - top >= renderer.rows) bottom = renderer.rows - 1 - dest_top + top;
    if (right < left || bottom < top) return;
    // A move of whole rows keeps what the terminal is known to show of each.
    if (left == 0 && dest_left == 0 && right == renderer.cols - 1) return move_rows(top, bottom, dest_top);
    size_t bytes = static_cast<size_t>(right - left + 1) * 2;
    auto one = [&](int row) {
        int to = dest_top + row - top;
        memmove(&picture_of(to)[dest_left * 2], &picture_of(row)[left * 2], bytes);
        renderer.dirty[to] = true;
        renderer.match[to] = -1;
    };
    // Each row is read before it is written over.
    if (dest_top <= top)
        for (int row = top; row <= bottom; ++row) one(row);
    else
        for (int row = bottom; row >= top; --row) one(row);
}

namespace {

// Sends what differs in row's first limit cells: runs of changes, each
// taking in short stretches of unchanged cells. The row then is as sent.
void flush_row(int row, int limit, int cols) {
    int c = 0;
    while (c < limit) {
        const uint8_t* p = &picture_of(row)[c * 2];
        if (same_cell(shown_of(row)[c], p[0], renderer.looks[p[1]])) {
            ++c;
            continue;
        }
        int end = c + 1, quiet = 0;
        for (int k = c + 1; k < limit; ++k) {
            const uint8_t* q = &picture_of(row)[k * 2];
            if (same_cell(shown_of(row)[k], q[0], renderer.looks[q[1]])) {
                if (++quiet > QUIET_RUN) break;
            } else {
                quiet = 0;
                end = k + 1;
            }
        }
        put_cells(row, c, end - c);
        c = end;
    }
    memcpy(sent_of(row), picture_of(row), static_cast<size_t>(cols) * 2);
    whole_of(row) = true;
}

}  // namespace

const char* render_flush(size_t* length) {
    renderer.out_used = 0;
    if (!renderer.known) repaint_unknown();
    int rows = renderer.rows < renderer.term_rows ? renderer.rows : renderer.term_rows;
    int cols = renderer.cols < renderer.term_cols ? renderer.cols : renderer.term_cols;
    scroll_if_worth(rows, cols);
    // A terminal that scrolls when its last cell is written keeps that one blank.
    bool spare_corner = renderer.caps.auto_margin && !renderer.caps.eat_newline && rows == renderer.term_rows &&
                        cols == renderer.term_cols;
    for (int row = 0; row < rows; ++row) {
        if (!renderer.dirty[row]) continue;
        renderer.dirty[row] = false;
        if (renderer.match[row] == row) continue;
        renderer.match[row] = static_cast<int8_t>(row);
        if (row_as_sent(row, row, cols)) continue;
        flush_row(row, spare_corner && row == rows - 1 ? cols - 1 : cols, cols);
    }
    if (spare_corner && cols >= 2) {
        fill_corner(rows - 1, cols - 1);
        const uint8_t* p = &picture_of(rows - 1)[(cols - 1) * 2];
        if (!same_cell(shown_of(rows - 1)[cols - 1], p[0], renderer.looks[p[1]])) {
            whole_of(rows - 1) = false;
            renderer.match[rows - 1] = -1;
        }
    }
    *length = renderer.out_used;
    return renderer.out;
}

void render_lost() { renderer.known = false; }

bool render_out_of_memory() { return renderer.out_of_memory; }

const char* render_region_reset(int rows) {
    return renderer.caps.csr ? format_cap(renderer.caps.csr, 0, rows - 1) : "";
}

const char* render_reset(size_t* length) {
    renderer.out_used = 0;
    if (renderer.region_top >= 0) set_region(-1, -1);
    if (renderer.in_acs) emit(renderer.caps.rmacs);
    renderer.in_acs = false;
    emit(renderer.caps.sgr0);
    renderer.cur_look = DEFAULT_LOOK;
    *length = renderer.out_used;
    return renderer.out;
}

}  // namespace con

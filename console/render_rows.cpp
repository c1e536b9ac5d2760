// Sending the picture's rows: stretches of changed cells, split into runs
// of like cells that go out as characters or as erases, and the estimate
// of what a row costs, which splits it the same way.
#include <algorithm>
#include <cstdint>
#include <cstring>

#include "render_internal.h"

namespace con {
namespace render_detail {
namespace {

// The cost model, shared by the sending and the estimate of a row's cost:
// a stretch of changes takes in up to QUIET_RUN unchanged cells rather than
// move over them; blanks that end a stretch are erased from ERASE_TAIL_MIN
// on, blanks inside one from ERASE_INSIDE_MIN (an erase and a step right);
// a move costs about MOVE_COST bytes, an erase about ERASE_COST.
constexpr int QUIET_RUN = 4;
constexpr int ERASE_TAIL_MIN = 4;
constexpr int ERASE_INSIDE_MIN = 10;
constexpr int MOVE_COST = 5;
constexpr int ERASE_COST = 4;
// Blanks in a run shorter than this always go out as characters.
constexpr int SHORTEST_ERASED_RUN = ERASE_TAIL_MIN < ERASE_INSIDE_MIN ? ERASE_TAIL_MIN : ERASE_INSIDE_MIN;

// The length of the run of cells like cell i of the stretch of count cells from col.
int run_length(const uint8_t* src, int col, int i, int count) {
    const uint8_t* p = &src[2 * (col + i)];
    int run = 1;
    while (i + run < count && p[2 * run] == p[0] && p[2 * run + 1] == p[1]) ++run;
    return run;
}
// A cell's character as the estimate counts it: UTF-8 beyond ASCII at most.
constexpr int MOST_GLYPH_BYTES = 3;
inline int glyph_cost(uint8_t ch) { return ch < 0x80 ? 1 : MOST_GLYPH_BYTES; }

// An erase to the end of the line fills with the current background where
// the terminal erases in colour, else with the default; past the picture
// the terminal's cells must stay in the default colours.
bool line_erase_fits(uint16_t look) {
    if (renderer.caps.el == nullptr || look_reverse(look)) return false;
    bool default_bg = look_bg(normal(look)) == 16;
    if (renderer.cols < renderer.term_cols) return default_bg;
    return renderer.caps.bce || default_bg;
}

enum class run_send : uint8_t { characters, erase_inside, erase_tail };

// A run of like cells inside a stretch, and how it goes out.
struct cell_run {
    uint8_t ch, attr;
    int length;
    run_send how;
    bool by_ech, by_el;  // the erases that leave the right cells (erase_tail)
    int past;            // by_el: bytes of the cells after the stretch it erases, to send again
};

// Where a terminal cannot erase a few cells, an erase to the line's end
// may still do for blanks that end a stretch, with the few cells after it
// (a frame's edge) sent again: their bytes, or -1 where more than
// REDRAW_MAX would be, or where the cell that scrolls when written may be
// among them.
constexpr int REDRAW_MAX = 2;
int erased_past(const uint8_t* src, int end, uint16_t fill) {
    if (renderer.caps.auto_margin && !renderer.caps.eat_newline) return -1;
    int bytes = 0, cells = 0;
    for (int c = end; c < renderer.cols; ++c) {
        uint8_t ch = src[2 * c];
        if (same_cell({' ', fill}, ch, renderer.looks[src[2 * c + 1]])) continue;
        if (++cells > REDRAW_MAX) return -1;
        bytes += glyph_cost(ch);
    }
    return bytes;
}

// The run that starts at cell i of the stretch of count cells from col in
// the picture row src.
cell_run run_at(const uint8_t* src, int col, int i, int count) {
    uint8_t ch = src[2 * (col + i)], attr = src[2 * (col + i) + 1];
    int run = run_length(src, col, i, count);
    if (!is_blank(ch)) return {ch, attr, run, run_send::characters, false, false, 0};  // only blanks are erased
    uint16_t look = renderer.looks[attr];
    bool at_end = i + run == count;
    bool erasable = renderer.caps.ech && renderer.caps.bce && !look_reverse(look);
    bool to_line_end = at_end && col + count == renderer.cols && line_erase_fits(look);
    int past = 0;
    if (at_end && !to_line_end && !erasable && run > ERASE_COST + MOVE_COST && line_erase_fits(look) &&
        renderer.caps.cuf) {
        past = erased_past(src, col + count, look);
        to_line_end = past >= 0 && run > ERASE_COST + MOVE_COST + past;
    }
    run_send how = run_send::characters;
    if (at_end && run >= ERASE_TAIL_MIN && (erasable || to_line_end)) how = run_send::erase_tail;
    else if (erasable && run >= ERASE_INSIDE_MIN && renderer.caps.cuf) how = run_send::erase_inside;
    return {ch, attr, run, how, erasable, to_line_end, to_line_end ? past : 0};
}

// The stretch of changes from the first changed cell at or after c, up to
// limit: [*start, *end), taking in short gaps of unchanged cells. False
// when no cell from c on changed.
template <class Changed>
bool next_stretch(Changed changed, int c, int limit, int* start, int* end) {
    while (c < limit && !changed(c)) ++c;
    if (c == limit) return false;
    int last = c + 1, quiet = 0;
    for (int k = c + 1; k < limit; ++k) {
        if (!changed(k)) {
            if (++quiet > QUIET_RUN) break;
        } else {
            quiet = 0;
            last = k + 1;
        }
    }
    *start = c;
    *end = last;
    return true;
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

// The letters from cell i of the stretch on that go out as they are, in
// the look just set: plain ASCII in attribute attr, spaces in runs too
// short to erase among them. Each would be a run of its own, with the same
// result. Returns the cell after them.
int plain_letters(int row, int col, int i, int count, uint8_t attr, pending_text* text) {
    const uint8_t* src = picture_of(row);
    shown_cell* shown = shown_of(row);
    uint16_t look = renderer.looks[attr];
    // Kept in a register: each byte stored could alias the count in memory.
    size_t used = text->used;
    for (; i < count; ++i) {
        uint8_t ch = src[2 * (col + i)];
        if (src[2 * (col + i) + 1] != attr || ch < ' ' || ch >= 0x7F) break;
        if (ch == ' ') {
            int run = run_length(src, col, i, std::min(count, i + SHORTEST_ERASED_RUN));
            if (run >= SHORTEST_ERASED_RUN) break;
            for (int k = 1; k < run; ++k, ++i) {
                shown[col + i] = {ch, look};
                text->bytes[used++] = ' ';
            }
        }
        shown[col + i] = {ch, look};
        text->bytes[used++] = static_cast<char>(ch);
    }
    text->used = used;
    return i;
}

// Sends count cells from the picture. Blanks go as erases where the
// terminal has them: the repeat sequence (REP) is not used, since many
// terminals that call themselves xterm leave it out and would show garbage.
void put_cells(int row, int col, int count) {
    const uint8_t* src = picture_of(row);
    shown_cell* shown = shown_of(row);
    pending_text text;
    for (int i = 0; i < count;) {
        cell_run run = run_at(src, col, i, count);
        uint16_t look = renderer.looks[run.attr];
        if (i == 0) move_to(row, col, run.how == run_send::characters);
        if (renderer.cur_look == UNKNOWN_LOOK || normal(look) != normal(renderer.cur_look)) {
            text.send();
            set_look(look);
        }
        std::fill_n(&shown[col + i], run.length, shown_cell{run.ch, look});
        if (run.how == run_send::erase_tail) {
            // Erased in place, cursor unmoved: to the end of the line where
            // that leaves the right cells.
            text.send();
            param_text erase = with_params(param::ech, run.length);
            const char* ech = run.by_ech ? erase.text : nullptr;
            emit(run.by_el && (ech == nullptr || strlen(renderer.caps.el) <= strlen(ech)) ? renderer.caps.el : ech);
            renderer.cur_col = col + i;
            // What it erased after the stretch is sent again by the stretches
            // that follow, which now see it changed.
            if (!run.by_ech) std::fill(&shown[col + count], &shown[renderer.cols], shown_cell{' ', look});
            return;
        }
        if (run.how == run_send::erase_inside) {
            text.send();
            emit(with_params(param::ech, run.length).text);
            emit(with_params(param::cuf, run.length).text);
        } else {
            text.add(run.ch, run.length);
        }
        i += run.length;
        if (run.how == run_send::characters && !renderer.in_acs) i = plain_letters(row, col, i, count, run.attr, &text);
    }
    text.send();
    cursor_after_writing(col + count);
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

// The cells a backspace or a few reach: where the cursor stands just right
// of the row's last changes (or a line feed above that), after blanks that
// would go out as an erase and a move over them, those last cells go
// first; the blanks then end the row's changes, and their erase needs no
// move after it.
constexpr int TAIL_FIRST_MAX = 3;
template <class Changed>
int tail_first(int row, int limit, Changed changed) {
    const uint8_t* src = picture_of(row);
    int after = renderer.cur_col;
    // On the row, or a line feed above it.
    bool reached = renderer.cur_row == row || (renderer.cur_row == row - 1 && feeds_reach(row));
    if (!reached || after <= 0 || after > limit || after >= renderer.term_cols || !changed(after - 1)) return -1;
    for (int c = after; c < limit; ++c)
        if (changed(c)) return -1;
    int tail = after - 1;
    while (tail > after - TAIL_FIRST_MAX && tail > 0 && changed(tail - 1) && !is_blank(src[2 * (tail - 1)])) --tail;
    if (tail == 0 || is_blank(src[2 * tail]) || !is_blank(src[2 * (tail - 1)])) return -1;
    uint8_t ch = src[2 * (tail - 1)], attr = src[2 * (tail - 1) + 1];
    bool erasable = renderer.caps.ech && renderer.caps.bce && !look_reverse(renderer.looks[attr]);
    if (!erasable || !renderer.caps.cuf) return -1;
    // Enough blanks to be erased is all it asks: counted no further.
    int blanks = tail;
    while (blanks > 0 && tail - blanks < ERASE_INSIDE_MIN && src[2 * (blanks - 1)] == ch &&
           src[2 * (blanks - 1) + 1] == attr && changed(blanks - 1))
        --blanks;
    return tail - blanks >= ERASE_INSIDE_MIN ? tail : -1;
}

// What sending cells changes, kept to try a way of sending and go back.
struct sending_state {
    size_t out_used;
    int cur_row, cur_col;
    uint16_t cur_look;
    bool in_acs;
    shown_cell row[MAX_SIDE];
};

void keep(int row, sending_state* s) {
    s->out_used = renderer.out_used;
    s->cur_row = renderer.cur_row;
    s->cur_col = renderer.cur_col;
    s->cur_look = renderer.cur_look;
    s->in_acs = renderer.in_acs;
    memcpy(s->row, shown_of(row), sizeof(shown_cell) * static_cast<size_t>(renderer.cols));
}

void go_back(int row, const sending_state& s) {
    renderer.out_used = s.out_used;
    renderer.cur_row = s.cur_row;
    renderer.cur_col = s.cur_col;
    renderer.cur_look = s.cur_look;
    renderer.in_acs = s.in_acs;
    memcpy(shown_of(row), s.row, sizeof(shown_cell) * static_cast<size_t>(renderer.cols));
}

// The ways a row's changes may go out (put_changes): as they are, with the
// unchanged cells before the first stretch sent on their own first or
// taken into it, or emptied by an erase to the line's start.
enum class row_way : uint8_t { plain, lead_apart, lead_joined, head_erased };

template <class Changed>
void put_stretches(int row, int limit, Changed changed, row_way way) {
    int start, end;
    for (int c = 0; next_stretch(changed, c, limit, &start, &end); c = end) {
        if (c == 0 && way == row_way::lead_apart) put_cells(row, 0, start);
        if (c == 0 && way == row_way::lead_joined) start = 0;
        put_cells(row, start, end - start);
    }
}

// A row whose only changes are blanks of one look, after a few unchanged
// cells at its start (a frame's edge and its margin): an erase to the
// line's start from the last blank, and those few cells again, keeps what
// lies right of the blanks (the frame's other edge), which an erase to the
// line's end would take. Where a terminal cannot erase a few cells in
// colour, that is the cheap way to empty a row inside a frame.
// [*start, *end): the blanks.
constexpr int HEAD_REDRAW_MAX = 3;
template <class Changed>
bool head_erasable(int row, int limit, Changed changed, int* start, int* end) {
    bool erases_few = renderer.caps.ech != nullptr && renderer.caps.bce;
    if (erases_few || renderer.caps.el1 == nullptr) return false;
    // Most rows fail at their first change (a frame's edge, a letter): told
    // before the stretch is looked for, which reads the whole row.
    const uint8_t* src = picture_of(row);
    int first = 0;
    while (first < limit && first <= HEAD_REDRAW_MAX && !changed(first)) ++first;
    if (first == limit || first > HEAD_REDRAW_MAX || !is_blank(src[2 * first])) return false;
    if (!next_stretch(changed, first, limit, start, end)) return false;
    uint8_t attr = src[2 * *start + 1];
    uint16_t look = renderer.looks[attr];
    if (look_reverse(look) || !(renderer.caps.bce || look_bg(normal(look)) == 16)) return false;
    for (int c = *start; c < *end; ++c)
        if (!is_blank(src[2 * c]) || src[2 * c + 1] != attr) return false;
    int after_start, after_end;
    return !next_stretch(changed, *end, limit, &after_start, &after_end);
}

template <class Changed>
void put_head_erase(int row, int start, int end, Changed changed) {
    uint16_t look = renderer.looks[picture_of(row)[2 * start + 1]];
    move_to(row, end - 1, false);
    set_look(look);
    emit(renderer.caps.el1);
    for (int c = 0; c < end; ++c) shown_of(row)[c] = {' ', look};
    put_stretches(row, start, changed, row_way::plain);  // the cells before the blanks, now erased too
}

// A row's changes, sent each way that may pay and the shortest kept:
// - as they are;
// - waiting at the end of the row above, the cursor puts the next
//   character at the start of this one: the few unchanged cells before the
//   row's first change (a frame's edge and its margin) may go out again for
//   less than the move to the change. Sent on their own, so that the row
//   then goes as it would have and the cursor ends where it would, for the
//   next row's sake; or as part of the first stretch (their blanks may join
//   an erase), where the cursor still ends there;
// - emptied by an erase to the line's start (above).
constexpr int LEAD_IN_MAX = 4;
template <class Changed>
void put_changes(int row, int limit, Changed changed) {
    bool wraps_here = renderer.cur_col == renderer.term_cols && renderer.cur_row == row - 1 &&
                      renderer.cur_row != renderer.region_bottom && row < renderer.term_rows &&
                      !renderer.scroll_by_wrap;
    int first = 0;
    while (wraps_here && first < limit && first <= LEAD_IN_MAX && !changed(first)) ++first;
    bool leads = wraps_here && first > 0 && first <= LEAD_IN_MAX && first < limit;
    int blanks_start = 0, blanks_end = 0;
    bool head = head_erasable(row, limit, changed, &blanks_start, &blanks_end);
    auto send = [&](row_way way) {
        if (way == row_way::head_erased) put_head_erase(row, blanks_start, blanks_end, changed);
        else put_stretches(row, limit, changed, way);
    };
    if (!leads && !head) {
        send(row_way::plain);
        return;
    }
    row_way ways[4] = {row_way::plain};
    int count = 1;
    if (leads) ways[count++] = row_way::lead_apart, ways[count++] = row_way::lead_joined;
    if (head) ways[count++] = row_way::head_erased;
    static sending_state before;  // a row of cells: kept off the stack
    keep(row, &before);
    row_way best = row_way::plain;
    size_t best_bytes = SIZE_MAX;
    int end_row = -1, end_col = -1;  // where the row as it is leaves the cursor
    for (int i = 0; i < count; ++i) {
        send(ways[i]);
        size_t bytes = renderer.out_used - before.out_used;
        if (ways[i] == row_way::plain) end_row = renderer.cur_row, end_col = renderer.cur_col;
        bool ends_alike = renderer.cur_row == end_row && renderer.cur_col == end_col;
        if (bytes < best_bytes && (ways[i] != row_way::lead_joined || ends_alike)) best = ways[i], best_bytes = bytes;
        go_back(row, before);
    }
    send(best);
}

}  // namespace

void flush_row(int row, int limit, int cols) {
    keep_shown(row);
    forget_row_costs();  // a row's cost in place is of the terminal's row as it was
    const uint8_t* picture = picture_of(row);
    const shown_cell* shown = shown_of(row);
    auto changed = [picture, shown, test = cell_test{}](int c) mutable {
        return !test.same(shown[c], picture[2 * c], renderer.looks[picture[2 * c + 1]]);
    };
    int tail = tail_first(row, limit, changed);
    if (tail >= 0) {
        put_cells(row, tail, renderer.cur_col - tail);
        limit = tail;
    }
    put_changes(row, limit, changed);
    memcpy(sent_of(row), picture_of(row), static_cast<size_t>(cols) * 2);
    whole_of(row) = true;
    // A neighbour sent alike lends its id (a window's blank rows are alike);
    // else a new one, never given before.
    uint64_t id = 0;
    for (int other : {row - 1, row + 1})
        if (id == 0 && other >= 0 && other < MAX_SIDE && whole_of(other) && sent_alike(other, row, cols))
            id = sent_id_of(other);
    sent_id_of(row) = id != 0 ? id : ++renderer.last_sent_id;
}

namespace {

// What a picture row's cells cost written, whatever they replace: the
// characters' bytes before each column, and the runs of like blanks long
// enough to go as an erase. Asked of the same rows many times in a flush
// (in place, opened, brought from each shift), so kept until the next.
struct row_shape {
    static constexpr int MOST_RUNS = MAX_SIDE / SHORTEST_ERASED_RUN;  // runs of other looks may touch
    // The bytes before each column past one a cell: a byte each, as a glyph
    // takes three at most, so that a row's shape takes few pages.
    uint8_t extra_before[MAX_SIDE + 1];
    uint8_t run_first[MOST_RUNS], run_end[MOST_RUNS];
    int runs;
    uint32_t flush;  // the flush it was found in
    // Its cost on a blank line of a look, and where it is: found once.
    int opened_cost, in_place_cost;
    uint16_t opened_blank;
    int bytes(int from, int to) const { return to - from + extra_before[to] - extra_before[from]; }
};
static_assert((MOST_GLYPH_BYTES - 1) * MAX_SIDE <= UINT8_MAX, "a row's bytes past one a cell fit a byte");
row_shape shapes[MAX_SIDE];
uint32_t current_flush = 1;

row_shape& shape_of(int row, int cols) {
    row_shape& shape = shapes[row];
    if (shape.flush == current_flush) return shape;
    const uint8_t* src = picture_of(row);
    shape.flush = current_flush;
    shape.runs = 0;
    shape.opened_cost = shape.in_place_cost = -1;
    int extra = 0;
    for (int c = 0; c < cols; ++c) {
        shape.extra_before[c] = static_cast<uint8_t>(extra);
        extra += glyph_cost(src[2 * c]) - 1;
    }
    for (int c = 0; c < cols;) {
        if (!is_blank(src[2 * c])) {
            ++c;
            continue;
        }
        int run = run_length(src, c, 0, cols - c);
        if (run >= SHORTEST_ERASED_RUN) {
            shape.run_first[shape.runs] = static_cast<uint8_t>(c);
            shape.run_end[shape.runs++] = static_cast<uint8_t>(c + run);
        }
        c += run;
    }
    shape.extra_before[cols] = static_cast<uint8_t>(extra);
    return shape;
}

// A row's cost against the cells shown_at(c) gives, split as flush_row
// splits it: each stretch a move and its characters, but where a run of
// blanks in it goes as an erase. A template so that a blank line's test
// folds to constants.
template <class Shown>
int cost_against(int row, int cols, Shown shown_at) {
    const uint8_t* src = picture_of(row);
    const row_shape& shape = shape_of(row, cols);
    auto changed = [&, test = cell_test{}](int c) mutable {
        return !test.same(shown_at(c), src[2 * c], renderer.looks[src[2 * c + 1]]);
    };
    int cost = 0, start, end, run = 0;
    for (int c = 0; next_stretch(changed, c, cols, &start, &end); c = end) {
        cost += MOVE_COST + shape.bytes(start, end);
        while (run < shape.runs && shape.run_end[run] <= start) ++run;
        // A run may reach into the next stretch too: it stays the first one looked at.
        for (int r = run; r < shape.runs && shape.run_first[r] < end; ++r) {
            int first = std::max<int>(shape.run_first[r], start), last = std::min<int>(shape.run_end[r], end);
            if (last - first < SHORTEST_ERASED_RUN) continue;
            cell_run sent = run_at(src, start, first - start, end - start);
            if (sent.how == run_send::characters) continue;
            cost += ERASE_COST + (sent.past > 0 ? MOVE_COST + sent.past : 0) - shape.bytes(first, last);
        }
    }
    return cost;
}

}  // namespace

void forget_row_costs() {
    if (++current_flush != 0) return;
    // Once in four billion flushes the count starts again: no shape may seem new.
    for (row_shape& shape : shapes) shape.flush = 0;
    current_flush = 1;
}

int row_cost(int want_row, int shown_row, int cols, uint16_t blank) {
    row_shape& shape = shape_of(want_row, cols);
    if (shown_row < 0) {
        if (shape.opened_cost >= 0 && shape.opened_blank == blank) return shape.opened_cost;
        const shown_cell line{' ', blank};
        shape.opened_blank = blank;
        return shape.opened_cost = cost_against(want_row, cols, [line](int) { return line; });
    }
    if (shown_row == want_row && shape.in_place_cost >= 0) return shape.in_place_cost;
    const shown_cell* shown = shown_of(shown_row);
    int cost = cost_against(want_row, cols, [shown](int c) { return shown[c]; });
    if (shown_row == want_row) shape.in_place_cost = cost;
    return cost;
}

int row_cost_at_most(int want_row, int cols) {
    // An erase costs no more than the blanks it stands for, and a second
    // stretch's move no more than the unchanged cells before it.
    const uint8_t* src = picture_of(want_row);
    int cost = MOVE_COST;
    for (int c = 0; c < cols; ++c) cost += glyph_cost(src[2 * c]);
    return cost;
}

int row_cost_at_least(int row, int cols) {
    // No erase stands for a letter, and a stretch of changes costs a move.
    const uint8_t* src = picture_of(row);
    const shown_cell* shown = shown_of(row);
    int cost = 0;
    for (int c = 0; c < cols; ++c) {
        uint8_t ch = src[2 * c];
        if (ch != shown[c].ch && !is_blank(ch)) cost += glyph_cost(ch);
    }
    return cost > 0 ? cost + MOVE_COST : 0;
}

// The last cell of a terminal that scrolls when it is written: its
// character goes one to the left, and inserting the neighbour there pushes
// it into the corner.
void fill_corner(int row, int col) {
    const uint8_t* p = &picture_of(row)[col * 2];
    if (same_cell(shown_of(row)[col], p[0], renderer.looks[p[1]])) return;
    keep_shown(row);
    forget_row_costs();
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

}  // namespace render_detail
}  // namespace con

// The screen renderer. It keeps two pictures: the one the program put, and
// the one the terminal shows (as far as known), and sends the difference:
// rows that moved as a scroll (render_scroll.cpp), then the changed cells of
// each row (render_rows.cpp).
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

// The description's strings the renderer sends.
void read_strings(caps_record& c) {
    c.cup = cap("cup");
    c.csr = cap("csr");
    c.hpa = cap("hpa");
    c.cuf = cap("cuf");
    c.cuu = cap("cuu");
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
    c.el1 = cap("el1");
    c.ich1 = cap("ich1");
    c.ich = cap("ich");
    c.smir = cap("smir");
    c.rmir = cap("rmir");
}

// Nothing is known of what the terminal's rows show.
void forget_rows() {
    renderer.left_first = renderer.left_last = -1;
    renderer.scrolled_at_move = false;
    for (int row = 0; row < MAX_SIDE; ++row) {
        renderer.slot[row] = static_cast<uint8_t>(row);
        renderer.sent_whole[row] = false;
        renderer.match[row] = -1;
        renderer.dirty[row] = true;
    }
}

void repaint_unknown() {
    // After a write that was cut short, or a new size (the last reset may
    // have gone out for the size before), what the terminal has set is not
    // known either: the region and the character set are reset whatever
    // was last sent.
    bool cut = renderer.settings_unknown;
    renderer.settings_unknown = false;
    if (renderer.caps.csr != nullptr && (cut || renderer.region_top >= 0)) {
        renderer.region_top = renderer.region_bottom = 0;
        set_region(-1, -1);
    }
    renderer.cur_look = UNKNOWN_LOOK;  // the next change of attributes resets first
    set_look(DEFAULT_LOOK);
    if (renderer.caps.rmacs != nullptr && (cut || renderer.in_acs)) emit(renderer.caps.rmacs);
    renderer.in_acs = false;
    emit(renderer.caps.clear);
    renderer.cur_row = renderer.cur_col = 0;
    // The picture's cells only: the rest of the array is never read, and
    // pages left untouched take none of the program's memory.
    for (int i = 0; i < renderer.rows * renderer.cols; ++i) renderer.shown[i] = {' ', DEFAULT_LOOK};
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

bool render_setup(bool utf8, bool colour, const known_terminal& known) {
    forget_try();
    caps_record& c = renderer.caps;
    c.utf8 = utf8;
    read_strings(c);
    if (c.cup == nullptr) return false;
    if (known.erases_characters && c.ech == nullptr) c.ech = "\033[%p1%dX";
    if (c.ri == nullptr) c.csr = nullptr;  // no way back down: no regions
    int colours = tigetnum(const_cast<char*>("colors"));
    c.colour = colour && colours >= 8 && c.setaf != nullptr && c.setab != nullptr;
    c.bright = colours >= 16;
    c.bce = known.erases == erases_in_colour::always ||
            (known.erases == erases_in_colour::as_described && tigetflag(const_cast<char*>("bce")) > 0);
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
    // A description that knows faint as SGR 2 knows the intensities, and
    // SGR 22, which ends them both, instead of a reset and every colour again.
    const char* dim = cap("dim");
    c.intensity_off = c.ansi_sgr && dim != nullptr && strcmp(dim, "\033[2m") == 0;
    c.ansi_moves = speaks(c.cup, "\033[5;10H", 4, 9) && (!c.hpa || speaks(c.hpa, "\033[10G", 9, 0)) &&
                   (!c.cuf || speaks(c.cuf, "\033[7C", 7, 0)) && (!c.csr || speaks(c.csr, "\033[2;6r", 1, 5)) &&
                   (!c.ech || speaks(c.ech, "\033[5X", 5, 0)) && (!c.cuu || speaks(c.cuu, "\033[3A", 3, 0));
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
    forget_try();
    renderer.rows = rows;
    renderer.cols = cols;
    for (int i = 0; i < rows * cols; ++i) {
        renderer.picture[2 * i] = ' ';
        renderer.picture[2 * i + 1] = 7;
    }
    for (int row = 0; row < MAX_SIDE; ++row) renderer.picture_slot[row] = static_cast<uint8_t>(row);
    forget_rows();  // sent is laid out by the old width
    renderer.known = false;  // and so is shown: the next flush repaints all
}

void render_terminal(int rows, int cols) {
    forget_try();
    renderer.term_rows = rows > MAX_TERMINAL ? MAX_TERMINAL : rows;
    renderer.term_cols = cols > MAX_TERMINAL ? MAX_TERMINAL : cols;
    renderer.known = false;
    if (renderer.flushed) renderer.settings_unknown = true;
}

void render_put(int row, int col, const uint8_t* cells, int count) {
    note_put(row, col, cells, count);
    keep_picture(row);
    memcpy(&picture_of(row)[col * 2], cells, static_cast<size_t>(count) * 2);
    renderer.dirty[row] = true;
    renderer.match[row] = -1;
}

const uint8_t* render_cell(int row, int col) { return &picture_of(row)[col * 2]; }

namespace {

// The part of the picture the terminal has room for.
int shown_rows() { return renderer.rows < renderer.term_rows ? renderer.rows : renderer.term_rows; }
int shown_cols() { return renderer.cols < renderer.term_cols ? renderer.cols : renderer.term_cols; }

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
    renderer.left_first = renderer.left_last = -1;
    renderer.scrolled_at_move = false;  // the flush chooses for this move
    for (int row = top; row <= bottom; ++row) {
        if (row >= dest_top && row <= dest_bottom) continue;  // written over
        if (renderer.left_first < 0) renderer.left_first = row;
        renderer.left_last = row;
        uint8_t slot = slots[freed++];
        if (trying) keep_picture_slot(slot);
        memcpy(&renderer.picture[slot * renderer.cols * 2], &renderer.picture[slots[row] * renderer.cols * 2],
               static_cast<size_t>(renderer.cols) * 2);
        renderer.picture_slot[row] = slot;
    }
}

}  // namespace

void render_move(int top, int bottom, int left, int right, int dest_top, int dest_left) {
    note_move(top, bottom, left, right, dest_top, dest_left);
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
        keep_picture(to);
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

const char* render_flush_move(size_t* length, size_t (*send_now)(const char* bytes, size_t length)) {
    size_t taken = 0;
    if (const char* replayed = replayed_flush_move(length)) {
        if (*length > 0 && send_now != nullptr) taken = send_now(replayed, *length);
        *length -= taken;
        return replayed + taken;
    }
    renderer.out_used = 0;
    forget_row_costs();
    if (renderer.known) {
        taken = scroll_told_now(shown_rows(), shown_cols(), send_now);
        renderer.flushed = renderer.flushed || renderer.out_used > 0;
    }
    renderer.left_first = renderer.left_last = -1;
    note_flush_move(renderer.out, renderer.out_used);
    *length = renderer.out_used - taken;
    return renderer.out + taken;
}

const char* render_flush(size_t* length) {
    if (const char* replayed = replayed_flush(length)) return replayed;
    renderer.out_used = 0;
    forget_row_costs();
    renderer.left_first = renderer.left_last = -1;
    if (!renderer.known) repaint_unknown();
    int rows = shown_rows(), cols = shown_cols();
    // One choice of scroll per flush: a move's scroll sent at the move was it.
    if (!renderer.scrolled_at_move) scroll_if_worth(rows, cols);
    renderer.scrolled_at_move = false;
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
    scroll_due();  // no character came to make it
    if (spare_corner && cols >= 2) {
        fill_corner(rows - 1, cols - 1);
        const uint8_t* p = &picture_of(rows - 1)[(cols - 1) * 2];
        if (!same_cell(shown_of(rows - 1)[cols - 1], p[0], renderer.looks[p[1]])) {
            whole_of(rows - 1) = false;
            renderer.match[rows - 1] = -1;
        }
    }
    renderer.flushed = true;
    note_flush(renderer.out, renderer.out_used);
    *length = renderer.out_used;
    return renderer.out;
}

void render_lost() {
    forget_try();
    renderer.known = false;
    renderer.settings_unknown = true;
}

bool render_out_of_memory() { return renderer.out_of_memory; }

const char* render_region_reset(int rows) {
    return renderer.caps.csr ? format_cap(renderer.caps.csr, 0, rows - 1) : "";
}

const char* render_reset(size_t* length) {
    forget_try();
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

// The renderer's sending part: the output buffer, attributes as the shortest
// SGR, cursor moves, the scrolling region and the characters' bytes.
#include <cstdio>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "cp437.h"
#include "render.h"
#include "render_internal.h"
// After our own headers: curses.h defines macros named like console functions.
#include <curses.h>
#include <term.h>

namespace con {
namespace render_detail {

render_record renderer;

// ---- the output buffer

void emit(const char* s, size_t n) {
    if (renderer.out_used + n > renderer.out_size) {
        size_t size = renderer.out_size ? renderer.out_size : 16384;
        while (renderer.out_used + n > size) size *= 2;
        char* grown = static_cast<char*>(realloc(renderer.out, size));
        if (grown == nullptr) {
            renderer.known = false;  // this update is lost: the next flush repaints all
            return;
        }
        renderer.out = grown;
        renderer.out_size = size;
    }
    memcpy(renderer.out + renderer.out_used, s, n);
    renderer.out_used += n;
}

void emit(const char* s) {
    while (s != nullptr) {
        const char* rest;
        emit(s, render_unpadded(s, &rest));
        s = rest;
    }
}

// The decimal digits of n (not negative) at p; the end of them.
char* put_number(char* p, int n) {
    char digits[12];
    int k = 0;
    unsigned v = n < 0 ? 0u : static_cast<unsigned>(n);
    do {
        digits[k++] = static_cast<char>('0' + v % 10);
        v /= 10;
    } while (v != 0);
    while (k > 0) *p++ = digits[--k];
    return p;
}

const char* cap(const char* name) {
    char* s = tigetstr(const_cast<char*>(name));
    return s == nullptr || s == reinterpret_cast<char*>(-1) ? nullptr : s;
}

// After one failed allocation terminfo's formatter is not called again: its
// next call would read the buffer it could not grow.
const char* format_cap(const char* capability, int a, int b) {
    if (capability == nullptr || renderer.out_of_memory) return "";
    const char* formatted = tiparm(capability, a, b);
    if (formatted != nullptr) return formatted;
    renderer.out_of_memory = true;
    return "";
}

// The string of a parameterized capability. Where the terminal speaks the
// common escape language it is formatted here: terminfo's interpreter is
// slow beside a few digits.
param_text with_params(param which, int a, int b) {
    param_text out;
    if (renderer.caps.ansi_moves) {
        char* p = out.text;
        *p++ = '\033';
        *p++ = '[';
        switch (which) {
        case param::cup:
            p = put_number(p, a + 1);
            *p++ = ';';
            p = put_number(p, b + 1);
            *p++ = 'H';
            break;
        case param::hpa:
            p = put_number(p, a + 1);
            *p++ = 'G';
            break;
        case param::cuf:
            p = put_number(p, a);
            *p++ = 'C';
            break;
        case param::csr:
            p = put_number(p, a + 1);
            *p++ = ';';
            p = put_number(p, b + 1);
            *p++ = 'r';
            break;
        case param::ech:
            p = put_number(p, a);
            *p++ = 'X';
            break;
        case param::cuu:
            if (a != 1) p = put_number(p, a);  // one row is the default
            *p++ = 'A';
            break;
        }
        *p = '\0';
        out.length = static_cast<size_t>(p - out.text);
        return out;
    }
    const char* caps[] = {renderer.caps.cup, renderer.caps.hpa, renderer.caps.cuf, renderer.caps.csr,
                          renderer.caps.ech, renderer.caps.cuu};
    const char* formatted = format_cap(caps[static_cast<int>(which)], a, b);
    out.length = strnlen(formatted, sizeof out.text - 1);  // cut to fit
    memcpy(out.text, formatted, out.length);
    out.text[out.length] = '\0';
    return out;
}

// ---- attributes

const int ANSI_ORDER[8] = {0, 4, 2, 6, 1, 5, 3, 7};  // PC colour number to ANSI

uint16_t look_of(uint8_t attr) {
    int fg = attr & 15, bg = (attr >> 4) & 7;
    bool blink = attr & 0x80;
    if (!renderer.caps.colour) return pack(16, 16, fg & 8, bg != 0, blink);
    int f = ANSI_ORDER[fg & 7], b = ANSI_ORDER[bg];
    bool bold = false;
    if (fg & 8) {
        if (renderer.caps.bright) f += 8;
        else bold = true;
    }
    return pack(f, b, bold, false, blink);
}

// The common language's SGR from look have (UNKNOWN_LOOK: not known) to want.
void ansi_look(uint16_t have, uint16_t want) {
    // At most six parameters of three digits each, with their separators.
    char params[32];
    char* end = params;
    auto add = [&](int v) {
        if (end != params) *end++ = ';';
        end = put_number(end, v);
    };
    bool bold_off = have != UNKNOWN_LOOK && look_bold(have) && !look_bold(want);
    bool reset = have == UNKNOWN_LOOK || (bold_off && !renderer.caps.intensity_off) ||
                 (look_reverse(have) && !look_reverse(want)) || (look_blink(have) && !look_blink(want));
    have = normal(have);
    if (reset) {
        add(0);
        have = pack(16, 16, false, false, false);
    } else if (bold_off) {
        add(22);
    }
    if (look_bold(want) && !look_bold(have)) add(1);
    if (look_blink(want) && !look_blink(have)) add(5);
    if (look_reverse(want) && !look_reverse(have)) add(7);
    auto colour = [&](int v, int base, int bright_base) {
        if (v == 16) add(base + 9);
        else if (v < 8) add(base + v);
        else add(bright_base + v - 8);
    };
    if (look_fg(want) != look_fg(have)) colour(look_fg(want), 30, 90);
    if (look_bg(want) != look_bg(have)) colour(look_bg(want), 40, 100);
    if (end == params) return;
    // Back to the default look a plain reset is shortest.
    if (want == pack(16, 16, false, false, false)) {
        emit("\033[m", 3);
        return;
    }
    emit("\033[", 2);
    emit(params, static_cast<size_t>(end - params));
    emit("m", 1);
}

void set_look(uint16_t want) {
    want = normal(want);
    if (renderer.cur_look != UNKNOWN_LOOK && want == normal(renderer.cur_look)) return;
    if (renderer.caps.ansi_sgr) {
        ansi_look(renderer.cur_look, want);
    } else {
        emit(renderer.caps.sgr0);
        if (look_bold(want)) emit(renderer.caps.bold);
        if (look_blink(want)) emit(renderer.caps.blink);
        if (look_reverse(want)) emit(renderer.caps.rev);
        if (look_fg(want) != 16 && renderer.caps.setaf) emit(format_cap(renderer.caps.setaf, look_fg(want)));
        if (look_bg(want) != 16 && renderer.caps.setab) emit(format_cap(renderer.caps.setab, look_bg(want)));
        renderer.in_acs = false;  // sgr0 may leave the line-drawing set
    }
    renderer.cur_look = want;
}

// ---- cursor

namespace {

// A cursor move's bytes with their length, so that its ways are weighed
// and joined without a scan for their ends.
struct move_text {
    char text[64];
    size_t length;
};

move_text move_of(const char* a, size_t na, const char* b = "", size_t nb = 0) {
    move_text out;
    if (na > sizeof out.text - 1) na = sizeof out.text - 1;  // cut to fit
    if (nb > sizeof out.text - 1 - na) nb = sizeof out.text - 1 - na;
    memcpy(out.text, a, na);
    memcpy(out.text + na, b, nb);
    out.length = na + nb;
    out.text[out.length] = '\0';
    return out;
}

// The shortest way along the current row from column from to column to
// (from is -1 where the column is not known); false when there is none.
bool horizontal(int from, int to, move_text* out) {
    *out = move_of("", 0);
    size_t cost = SIZE_MAX;
    auto consider = [&](const char* a, size_t na, const char* b = "", size_t nb = 0) {
        if (na + nb < cost) {
            *out = move_of(a, na, b, nb);
            cost = na + nb;
        }
    };
    if (renderer.caps.hpa) {
        param_text hpa = with_params(param::hpa, to);
        consider(hpa.text, hpa.length);
    }
    if (from == to) consider("", 0);
    if (to == 0) consider("\r", 1);
    if (to > 0 && renderer.caps.cuf) {
        param_text right = with_params(param::cuf, to);
        consider("\r", 1, right.text, right.length);
    }
    if (from >= 0 && to > from && renderer.caps.cuf) {
        param_text right = with_params(param::cuf, to - from);
        consider(right.text, right.length);
    }
    if (from >= 0 && to < from && from - to <= 3) consider("\b\b\b", static_cast<size_t>(from - to));
    return cost != SIZE_MAX;
}

}  // namespace

bool feeds_reach(int row) {
    int down = row - renderer.cur_row;
    return renderer.cur_row >= 0 && down >= 1 && down <= 2 && row < renderer.term_rows &&
           (renderer.region_bottom < 0 || row <= renderer.region_bottom);
}

namespace {

// lead and vertical, then along the row from from_col to col: its length,
// or SIZE_MAX where there is no way along.
size_t then_along(const move_text& lead, const char* vertical, size_t vertical_length, int from_col, int col,
                  move_text* out) {
    move_text way;
    if (!horizontal(from_col, col, &way)) return SIZE_MAX;
    move_text moves = move_of(lead.text, lead.length, vertical, vertical_length);
    *out = move_of(moves.text, moves.length, way.text, way.length);
    return out->length;
}

// Down a line or two with line feeds, where they reach the row, then along
// it. Its length, or SIZE_MAX where there is no such way.
size_t by_line_feeds(int row, int col, int from_col, const move_text& lead, move_text* out) {
    bool feeds_safe = from_col >= 0 && feeds_reach(row);
    size_t feeds = row - renderer.cur_row == 1 ? 1 : 2;
    return feeds_safe ? then_along(lead, "\n\n", feeds, from_col, col, out) : SIZE_MAX;
}

// Up a few rows, then along the row, where the move cannot be stopped by
// the region's top margin. Its length, or SIZE_MAX where there is no such way.
size_t by_moving_up(int row, int col, int from_col, const move_text& lead, move_text* out) {
    constexpr int MOST_ROWS_UP = 9;  // beyond, a move to the row and column is as short
    int up = renderer.cur_row - row;
    bool up_safe = renderer.caps.cuu != nullptr && renderer.cur_row >= 0 && from_col >= 0 && up >= 1 &&
                   up <= MOST_ROWS_UP && (renderer.region_top < 0 || row >= renderer.region_top ||
                                          renderer.cur_row < renderer.region_top);
    if (!up_safe) return SIZE_MAX;
    param_text vertical = with_params(param::cuu, up);
    return then_along(lead, vertical.text, vertical.length, from_col, col, out);
}

}  // namespace

void scroll_due() {
    if (!renderer.scroll_by_wrap) return;
    renderer.scroll_by_wrap = false;
    emit("\r\n", 2);
    renderer.cur_row = renderer.region_bottom;
    renderer.cur_col = 0;
}

void move_to(int row, int col, bool glyph_next) {
    if (renderer.scroll_by_wrap) {
        const uint8_t* next = picture_of(row);
        if (glyph_next && row == renderer.region_bottom && col == 0 &&
            normal(renderer.looks[next[1]]) == normal(renderer.scroll_look)) {
            renderer.scroll_by_wrap = false;  // the character wraps, and the region scrolls
            renderer.cur_row = row;
            renderer.cur_col = 0;
            return;
        }
        scroll_due();
    }
    // Past the last column the cursor waits to wrap: only a character sent
    // next starts the next row there; a line feed, an erase or a move would
    // still act on the row it waits on.
    bool waiting = renderer.cur_col == renderer.term_cols;
    if (waiting) {
        bool wraps = glyph_next && row == renderer.cur_row + 1 && col == 0 &&
                     renderer.cur_row != renderer.region_bottom && row < renderer.term_rows;
        if (wraps) {
            renderer.cur_row = row;
            renderer.cur_col = 0;
            return;
        }
    } else if (row == renderer.cur_row && col == renderer.cur_col) {
        return;
    }
    param_text absolute = with_params(param::cup, row, col);
    move_text chosen = move_of(absolute.text, absolute.length);
    // From the wait a carriage return comes first: it ends the wait at the
    // start of the row.
    move_text lead = waiting ? move_of("\r", 1) : move_of("", 0);
    int from_col = waiting ? 0 : renderer.cur_col;
    move_text way;
    if (row == renderer.cur_row && from_col >= 0 && horizontal(from_col, col, &way) &&
        lead.length + way.length < chosen.length)
        chosen = move_of(lead.text, lead.length, way.text, way.length);
    if (by_line_feeds(row, col, from_col, lead, &way) < chosen.length) chosen = way;
    if (by_moving_up(row, col, from_col, lead, &way) < chosen.length) chosen = way;
    // Moves in the common language carry no padding to leave out.
    if (renderer.caps.ansi_moves) emit(chosen.text, chosen.length);
    else emit(chosen.text);
    renderer.cur_row = row;
    renderer.cur_col = col;
}

void set_region(int top, int bottom) {
    if (renderer.region_top == top && renderer.region_bottom == bottom) return;
    emit(with_params(param::csr, top < 0 ? 0 : top, bottom < 0 ? renderer.term_rows - 1 : bottom).text);
    renderer.region_top = top;
    renderer.region_bottom = bottom;
    renderer.cur_row = renderer.cur_col = -1;  // setting the region homes the cursor
}

// ---- characters


char acs_letter(uint8_t ch) {
    switch (ch) {
    case 0xB3: return 'x';
    case 0xC4: return 'q';
    case 0xDA: return 'l';
    case 0xBF: return 'k';
    case 0xC0: return 'm';
    case 0xD9: return 'j';
    case 0xC3: return 't';
    case 0xB4: return 'u';
    case 0xC2: return 'w';
    case 0xC1: return 'v';
    case 0xC5: return 'n';
    case 0xB0: case 0xB1: case 0xB2: return 'a';
    case 0xDB: return '0';
    default: return 0;
    }
}

// The bytes that show ch; sets *acs when they are of the line-drawing set.
int glyph(uint8_t ch, char out[4], bool* acs) {
    *acs = false;
    if (renderer.caps.utf8) return cp437_utf8(ch, out);
    if (ch >= 0x20 && ch < 0x7F) {
        out[0] = static_cast<char>(ch);
        return 1;
    }
    char letter = acs_letter(ch);
    if (letter && renderer.caps.acs[static_cast<int>(letter)]) {
        out[0] = renderer.caps.acs[static_cast<int>(letter)];
        *acs = true;
        return 1;
    }
    return text_glyph(ch, out);
}

int text_glyph(uint8_t ch, char out[4]) {
    if (renderer.caps.utf8) return cp437_utf8(ch, out);
    char letter = acs_letter(ch);
    char plain = '?';
    if (ch >= 0x20 && ch < 0x7F) plain = static_cast<char>(ch);
    else if (letter) plain = letter == 'x' ? '|' : letter == 'q' ? '-' : letter == 'a' || letter == '0' ? '#' : '+';
    out[0] = is_blank(ch) || ch < 0x20 ? ' ' : plain;
    return 1;
}

}  // namespace render_detail

size_t render_unpadded(const char* s, const char** rest) {
    // Padding marks ("$<5>") are for terminals long gone: they are left out.
    const char* pad = strstr(s, "$<");
    const char* end = pad != nullptr ? strchr(pad, '>') : nullptr;
    *rest = end != nullptr ? end + 1 : nullptr;
    return end != nullptr ? static_cast<size_t>(pad - s) : strlen(s);
}

int render_text_glyph(uint8_t ch, char out[4]) { return render_detail::text_glyph(ch, out); }
}  // namespace con

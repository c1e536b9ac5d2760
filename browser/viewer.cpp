// The viewer's module procedure: layout, creation, the key loop with its
// repaint rule, and the answers to requests.
#include "viewer.h"

#include <cstring>
#include <initializer_list>

#include "console/console.h"
#include "manual/manual.h"
#include "manual/topic_tables.h"
#include "print.h"
#include "window/keys.h"
#include "window/manager.h"
#include "window/palette.h"
#include "window/screen.h"
#include "window/request.h"

const uint8_t* viewer_manual = manual_data;

namespace {

const char FORM_HINT[] = "[Press P to print form]";

const char* topic_text(const viewer_state* s) { return s->text_table[s->current_topic]; }

void viewer_layout() {
    module_reply.layout = {0, 1, screen_info.screen_width, static_cast<int8_t>(screen_info.screen_height - 1)};
}

void viewer_create(window* win, void** slot) {
    viewer_state* s = static_cast<viewer_state*>(con::malloc(sizeof(viewer_state)));
    if (s == nullptr) con::exit(1);
    *slot = s;
    // The window is not live yet: the frame drawn after the tables looks the same.
    topic_tables tables;
    if (!build_topic_tables(viewer_manual, &tables, con::malloc, con::free)) con::exit(1);
    s->topic_count = tables.topic_count;
    s->title_table = tables.title_table;
    s->text_table = tables.text_table;
    win_frame(win, palette[VIEWER_TEXT]);
    s->current_topic = 1;
    s->offset = 0;
    s->painted_offset = -1;
    s->shown_topic = s->shown_offset = -1;
    s->shown_lines = s->shown_below = 0;
}

void viewer_destroy(void** slot) {
    viewer_state* s = static_cast<viewer_state*>(*slot);
    con::free(s->title_table);
    con::free(s->text_table);
    con::free(s);
}

// The viewer's geometry: text and title start two columns in (the frame and
// a blank), and end as far from the right edge; the title row is below the
// frame's top, the text starts a blank row under it and ends above the
// frame's bottom.
constexpr int8_t TEXT_COLUMN = VIEWER_TEXT_COLUMN, TITLE_ROW = VIEWER_TITLE_ROW;
constexpr int FIRST_TEXT_ROW = 3;
int text_width(const window* win) { return win->width - 2 * TEXT_COLUMN; }
int last_text_row(const window* win) { return win->height - 2; }
// The hint ends where the title row's text ends.
int hint_column(const window* win) { return win->width - TEXT_COLUMN - static_cast<int>(sizeof FORM_HINT - 1); }

// Text rows first to last, from the line at p on; past the topic's end,
// blanks. The lines drawn; p is left after the last of them.
int paint_lines(window* win, const char*& p, int first, int last) {
    int width = text_width(win), lines = 0;
    for (int y = first; y <= last; ++y) {
        if (static_cast<uint8_t>(*p) == TOPIC_END) {
            win_fill(win, TEXT_COLUMN, static_cast<int8_t>(y), ' ', palette[VIEWER_TEXT], static_cast<int8_t>(width));
            continue;
        }
        win_puts(win, p, TEXT_COLUMN, static_cast<int8_t>(y), palette[VIEWER_TEXT]);
        int length = static_cast<int>(strlen(p));
        if (width - length > 0)
            win_fill(win, static_cast<int8_t>(TEXT_COLUMN + length), static_cast<int8_t>(y), ' ', palette[VIEWER_TEXT],
                     static_cast<int8_t>(width - length));
        next_line(p);
        ++lines;
    }
    return lines;
}

// The title row: a repaint also clears a message shown there.
void paint_title(window* win, const viewer_state* s, int16_t topic) {
    const char* title = s->title_table[topic];
    int t = static_cast<int>(strlen(title));
    win_puts(win, title, TEXT_COLUMN, TITLE_ROW, palette[VIEWER_TITLE]);
    win_fill(win, static_cast<int8_t>(TEXT_COLUMN + t), TITLE_ROW, ' ', palette[VIEWER_TITLE],
             static_cast<int8_t>(text_width(win) - t));
    if (topic == s->topic_count - 1)
        win_puts(win, FORM_HINT, static_cast<int8_t>(hint_column(win)), TITLE_ROW, palette[VIEWER_FORM_HINT]);
}

// The text rows, the title and the hint of topic from offset.
void paint_view(window* win, viewer_state* s, int16_t topic, int16_t offset) {
    const char* text = s->text_table[topic];
    const char* p = text + offset;
    s->shown_lines = static_cast<int16_t>(paint_lines(win, p, FIRST_TEXT_ROW, last_text_row(win)));
    s->shown_below = static_cast<int16_t>(p - text);
    paint_title(win, s, topic);
    s->shown_topic = topic;
    s->shown_offset = offset;
}

// The offset of the line before the one at offset (which is past 0).
int16_t line_before(const char* text, int offset) {
    // The NUL that ends the line before that one, if any: the line starts after it.
    const void* end = offset >= 2 ? memrchr(text, '\0', static_cast<size_t>(offset - 1)) : nullptr;
    return static_cast<int16_t>(end == nullptr ? 0 : static_cast<const char*>(end) - text + 1);
}

// Lines from offset from down to offset to of text, when fewer than limit;
// else limit.
int lines_between(const char* text, int from, int to, int limit) {
    const char* p = text + from;
    int n = 0;
    while (n < limit && p < text + to) {
        next_line(p);
        ++n;
    }
    return p == text + to ? n : limit;
}

// Where the view moved a few lines within the topic it shows, the rows that
// stay are moved, and only the lines that come into view are drawn: the
// window then holds what a whole repaint would draw. Only the rows that hold
// text move: the blank rows below the topic's end stay as they are. False
// where it did not move.
bool scroll_view(window* win, viewer_state* s) {
    if (s->shown_topic != s->current_topic || s->shown_offset < 0 || s->shown_offset == s->offset) return false;
    const char* text = topic_text(s);
    int rows = page_rows(win), last = last_text_row(win);
    bool down = s->offset > s->shown_offset;
    int n = down ? lines_between(text, s->shown_offset, s->offset, rows)
                 : lines_between(text, s->offset, s->shown_offset, rows);
    if (n >= rows || (down && s->shown_lines <= n)) return false;
    if (down) {
        // The lines shown move up; the ones that come in at the bottom of
        // them follow the last one shown (or are blanks past the end).
        int band_last = FIRST_TEXT_ROW + s->shown_lines - 1;
        win_scroll(win, FIRST_TEXT_ROW, static_cast<int8_t>(band_last), static_cast<int8_t>(n));
        const char* p = text + s->shown_below;
        int added = paint_lines(win, p, band_last - n + 1, band_last);
        s->shown_lines = static_cast<int16_t>(s->shown_lines - n + added);
        s->shown_below = static_cast<int16_t>(p - text);
    } else {
        int band_last = FIRST_TEXT_ROW + s->shown_lines - 1 + n;
        if (band_last > last) band_last = last;
        win_scroll(win, FIRST_TEXT_ROW, static_cast<int8_t>(band_last), static_cast<int8_t>(-n));
        const char* p = text + s->offset;
        paint_lines(win, p, FIRST_TEXT_ROW, FIRST_TEXT_ROW + n - 1);
        // The rows pushed off the bottom: blank ones first, then lines.
        int dropped = n - (rows - s->shown_lines);
        for (int i = 0; i < dropped; ++i) s->shown_below = line_before(text, s->shown_below);
        s->shown_lines = static_cast<int16_t>(s->shown_lines + n - (dropped > 0 ? dropped : 0));
    }
    paint_title(win, s, s->current_topic);
    s->shown_offset = s->offset;
    return true;
}

void repaint(window* win, viewer_state* s) {
    if (!scroll_view(win, s)) paint_view(win, s, s->current_topic, s->offset);
    s->painted_offset = s->offset;
}

// The window at its new size shows what it showed: a request may have reset
// the view since (the topic list asks while it is open), but that reset
// shows only when the viewer runs again.
void viewer_resize(window* win, viewer_state* s) {
    win_frame(win, palette[VIEWER_TEXT]);
    if (s->shown_topic >= 0) paint_view(win, s, s->shown_topic, s->shown_offset);
}

void step_down(viewer_state* s) {
    const char* text = topic_text(s);
    if (static_cast<uint8_t>(text[s->offset]) == TOPIC_END) return;
    const char* p = text + s->offset;
    next_line(p);
    s->offset = static_cast<int16_t>(p - text);
}

void step_up(viewer_state* s) {
    if (s->offset > 0) s->offset = line_before(topic_text(s), s->offset);
}

void show_topic(viewer_state* s, int16_t topic) {
    s->current_topic = topic;
    s->offset = 0;
    s->painted_offset = -1;
}

// Intended: End goes to the topic's end and becomes PgUp, which becomes Up
// a page's rows times, as PgDn becomes Down. The key left, and in *steps
// how many times it acts.
int16_t as_steps(window* win, viewer_state* s, int16_t key, int* steps) {
    *steps = 1;
    if (key == KEY_END) {
        const char* text = topic_text(s);
        const char* p = text + s->offset;
        while (static_cast<uint8_t>(*p) != TOPIC_END) next_line(p);
        s->offset = static_cast<int16_t>(p - text);
        key = KEY_PGUP;
    }
    if (key == KEY_PGUP || key == KEY_PGDN) *steps = page_rows(win);
    if (key == KEY_PGUP) return KEY_UP;
    if (key == KEY_PGDN) return KEY_DOWN;
    return key;
}

// ESC leaves the help topic for the topic shown before it; on a manual
// topic it closes the desktop and the viewer. True when the viewer returns.
bool escape(viewer_state* s) {
    if (s->current_topic == 0) {
        show_topic(s, s->saved_topic);
        return false;
    }
    win_close(MOD_DESKTOP);
    module_reply.run.close_mode = CLOSE_RUN_BELOW;
    return true;
}

// One key of the loop; true when the viewer returns to the main loop.
bool viewer_key(window* win, viewer_state* s, int16_t key) {
    int steps;
    key = as_steps(win, s, key, &steps);
    if (key == KEY_DOWN || key == KEY_UP)
        for (int i = 0; i < steps; ++i) key == KEY_DOWN ? step_down(s) : step_up(s);
    if (key == KEY_HOME) s->offset = 0;
    if (key == KEY_RIGHT && s->current_topic + 1 < s->topic_count)
        show_topic(s, static_cast<int16_t>(s->current_topic + 1));
    if (key == KEY_LEFT && s->current_topic > 1) show_topic(s, static_cast<int16_t>(s->current_topic - 1));
    if (key == KEY_F1 && s->current_topic != 0) {
        s->saved_topic = s->current_topic;
        show_topic(s, 0);
    }
    if (key == KEY_F10) {
        win_open(MOD_TOPIC_LIST);
        module_reply.run.close_mode = KEEP_WINDOW;
        module_reply.run.next_module = MOD_TOPIC_LIST;
        return true;
    }
    return key == KEY_ESC && escape(s);
}

// What the keys that move the view draw, told to the screen before the
// wait for a key, to go out as soon as the key is read: the loop's own
// steps, on a copy of the state.
void draw_step(window* win, int16_t key, const void* context) {
    viewer_state next = *static_cast<const viewer_state*>(context);
    (void)viewer_key(win, &next, key);
    if (next.offset != next.painted_offset) repaint(win, &next);
}

// The keys that draw a new page, then the steps. Down last: the screen
// keeps the work of the last answer it draws ahead, for the program to take
// over should that key come.
void expect_steps(const window* win, const viewer_state* s) {
    for (int16_t key : {KEY_PGUP, KEY_PGDN, KEY_HOME, KEY_END, KEY_LEFT, KEY_RIGHT})
        win_expect_key(win, key, true, draw_step, s);
    for (int16_t key : {KEY_UP, KEY_DOWN}) win_expect_key(win, key, false, draw_step, s);
}

void viewer_run(window* win, void** slot) {
    viewer_state* s = static_cast<viewer_state*>(*slot);
    for (;;) {
        if (s->offset != s->painted_offset) repaint(win, s);
        expect_steps(win, s);
        int16_t key = get_key();
        print_topics(key, win, s);
        if (viewer_key(win, s, key)) return;
    }
}

void viewer_request(void** slot) {
    viewer_state* s = static_cast<viewer_state*>(*slot);
    int16_t n = req_getn();
    if (n >= 0 && n < s->topic_count) req_puts(s->title_table[n]);
    if (n == REQ_COUNT) req_putn(s->topic_count);
    if (n == REQ_SELECT) {
        // Only the list sends it, always with a manual topic; one that names
        // none (or the help topic, which has no topic to go back to) changes nothing.
        int16_t topic = req_getn();
        if (topic < 1 || topic >= s->topic_count) return;
        s->current_topic = topic;
    }
    s->offset = 0;
    s->painted_offset = -1;
}

}  // namespace

int16_t page_rows(const window* win) { return static_cast<int16_t>(last_text_row(win) - FIRST_TEXT_ROW + 1); }

void viewer_proc(uint8_t op, window* win, void** state_slot) {
    switch (op) {
    case OP_LAYOUT: return viewer_layout();
    case OP_CREATE: return viewer_create(win, state_slot);
    case OP_RUN: return viewer_run(win, state_slot);
    case OP_DESTROY: return viewer_destroy(state_slot);
    case OP_REQUEST: return viewer_request(state_slot);
    case OP_RESIZE: return viewer_resize(win, static_cast<viewer_state*>(*state_slot));
    default: return;
    }
}

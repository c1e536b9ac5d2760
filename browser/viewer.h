// The viewer: the framed window in which the manual is read, one topic at a
// time. It answers the topic list's requests for the count, the titles and
// the choice of a topic.
#pragma once

#include <cstdint>

#include "window/window.h"

constexpr int16_t REQ_COUNT = 35;   // answer: the topic count
constexpr int16_t REQ_SELECT = 83;  // then a topic number: show that topic

// Where the title row's text starts: a message of the printing shows there too.
constexpr int8_t VIEWER_TEXT_COLUMN = 2, VIEWER_TITLE_ROW = 1;

struct viewer_state {
    int16_t topic_count;     // manual topics + 1 (the help topic)
    int16_t offset;          // byte offset of the line on the first text row
    int16_t painted_offset;  // offset at the last repaint; -1: repaint due
    int16_t current_topic;   // 0 is help
    int16_t saved_topic;     // where ESC leaves help to
    const char** title_table;
    const char** text_table;
    // What the buffer shows, for a resize to paint again; -1: nothing yet.
    int16_t shown_topic;
    int16_t shown_offset;
    int16_t shown_lines;  // text rows that show a line; the rest are blank
    int16_t shown_below;  // offset of the line after the last one shown
};

// The manual the viewer shows: the built-in one unless a test sets another.
extern const uint8_t* viewer_manual;

// Text rows of the viewer window.
int16_t page_rows(const window* win);

void viewer_proc(uint8_t op, window* win, void** state_slot);

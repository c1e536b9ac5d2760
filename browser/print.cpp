// A print job: banner, topic headings and text lines, laid out for pages of
// 64 lines with a form feed and a page number between pages.
#include "print.h"

#include <cstdio>
#include <cstring>

#include "console/console.h"
#include "manual/manual.h"
#include "window/palette.h"

const char DOCUMENT_FILE[] = "DR_VOSK.DOC";
const char FILE_ERROR[] = "**ERROR WRITING FILE**";
const char PRINT_ERROR[] = "**ERROR PRINTING**";

namespace {

constexpr int HEADING_LIMIT = 55;  // a heading below this begins a new page
constexpr int PAGE_LINES = 64;
constexpr int HEADER_LINES = 3;
constexpr int HEADING_LINES = 4;
constexpr int BANNER_LINES = 5;

// Each line centred in 77 columns.
const char BANNER[] =
    "\r\n"
    "                                  DR. VOSK\r\n"
    "                                version 1.35\r\n"
    "                           The Electronic Handbook\r\n"
    "                  Written by the Dr. Vosk development team\r\n";

struct print_job {
    con::stream* out;
    bool paged;     // page headers are written (the printer, not the file)
    int16_t line;   // lines used on the current page
    int16_t page;
};

void page_break(print_job* job) {
    if (job->paged) {
        ++job->page;
        con::fprintf(job->out, "\f\n%71sPage %d\r\n\n", "", job->page);
    }
    job->line = HEADER_LINES;
}

void print_topic(print_job* job, const char* title, const char* text) {
    if (job->line > HEADING_LIMIT) page_break(job);
    char heading[78];
    strncpy(heading, title, sizeof heading - 1);
    heading[sizeof heading - 1] = '\0';
    for (char* c = heading; *c; ++c)
        if (*c >= 'a' && *c <= 'z') *c = static_cast<char>(*c - 'a' + 'A');
    con::fprintf(job->out, "\r\n\r\n   :: %s ::\r\n\r\n", heading);
    job->line = static_cast<int16_t>(job->line + HEADING_LINES);
    for (const char* p = text; static_cast<uint8_t>(*p) != TOPIC_END;) {
        con::fprintf(job->out, "   %s\r\n", p);
        next_line(p);
        if (++job->line == PAGE_LINES) page_break(job);
    }
}

void show_error(window* win, const char* message) {
    win_puts(win, message, VIEWER_TEXT_COLUMN, VIEWER_TITLE_ROW, palette[VIEWER_MESSAGE]);
}

// The printing message is padded to the file message's length, so that
// neither leaves part of the other behind when one follows the other.
void show_print_error(window* win) {
    char padded[sizeof FILE_ERROR];
    snprintf(padded, sizeof padded, "%-*s", static_cast<int>(sizeof FILE_ERROR - 1), PRINT_ERROR);
    show_error(win, padded);
}

}  // namespace

void print_topics(int16_t key, window* win, const viewer_state* state) {
    con::stream* out = con::printer();
    if (key == '$') {
        out = con::fopen(DOCUMENT_FILE);
        if (out == nullptr) {
            show_error(win, FILE_ERROR);
            return;
        }
    }
    if (key != '$' && key != '!' && key != 'P' && key != 'p') return;
    print_job job = {out, key != '$', 0, 1};
    bool whole = key == '!' || key == '$';
    if (whole) {
        con::fprintf(out, "%s", BANNER);
        job.line = BANNER_LINES;
        for (int i = 1; i < state->topic_count; ++i) print_topic(&job, state->title_table[i], state->text_table[i]);
    } else {
        print_topic(&job, state->title_table[state->current_topic], state->text_table[state->current_topic]);
    }
    if (key == '$') {
        if (!con::fclose(out)) show_error(win, FILE_ERROR);
        return;
    }
    con::putc(12, out);
    if (!con::printer_job_end()) show_print_error(win);
}

// What the terminal console's files share: its state, and the steps that
// one of them takes for another. Only those files use it.
#pragma once

#include <cstdint>
#include <termios.h>

#include "console.h"
#include "key_decoder.h"
#include "bounded_io.h"

namespace con {
namespace terminal_detail {

constexpr int STOP_WRITE_MS = 500;     // the most the way out waits for a terminal to take a write
constexpr int STOP_DRAIN_MS = 500;     // ... and for a real terminal to send it
constexpr int STOP_SETTLE_MS = 30;     // time for the reader of a pseudo-terminal to take it
constexpr int EXIT_STDOUT_MS = 500;    // the most exit waits for standard output to take the banner
constexpr uint8_t QUIT_KEY = 2;        // Ctrl-B, which ends the program even while a printer waits

// The answers made ahead share one store, in the order made: as many bytes
// as a few whole pages of the widest picture; what does not fit follows later.
constexpr size_t ANSWERS_AHEAD_BYTES = 64 * 1024;

// How the program answers the key code, and the bytes made for it ahead of
// the key (as many of them as the store had room for).
struct answer_ahead {
    int code;  // as the program forms it: 256 + the scan code for an extended key
    bool page;  // a whole new page: after one, every answer is made
    void (*draw)(int code, void* context);
    void* context;
    const char* bytes;  // in answers_made
    size_t length;
};

struct terminal_record {
    bool up;                     // the terminal is ours and must be given back
    int fd = -1;                 // the controlling terminal, non-blocking
    int key_fd = -1;             // the same terminal opened again, blocking, for key reads (-1: none)
    bool utf8;                   // the locale's character set is UTF-8
    bool colour;                 // colours are used
    bool stdout_is_screen;       // standard output is this same terminal
    int rows, cols;              // the screen as recorded at start
    int term_rows, term_cols;    // the terminal now
    uint8_t attr;                // textattr
    int cursor_col, cursor_row;  // gotoxy, from 1
    bool dirty;                  // the picture has changes not yet sent
    struct termios saved;        // the modes to give back
    char enter[160];             // bytes that set our screen modes
    int enter_length;
    char leave[160];             // bytes that undo them
    int leave_length;
    key_decoder keys;
    uint8_t queue[1024];         // key codes decoded, not yet taken
    int queue_head, queue_count;
    char banner_out[4096];       // standard output not yet taken by its reader
    int banner_used;
    answer_ahead ahead[KEYS_TOLD_AHEAD];
    int ahead_count;
    int last_code;  // the key last read, in answer_ahead's codes, where it came alone (else NO_KEY)
    answer_ahead* making;  // the answer being drawn ahead: the screen's bytes go into it (null: none)
    char answers_made[ANSWERS_AHEAD_BYTES];  // the answers' bytes
    size_t answers_used;
    // What went out at the key's read, before the program drew (in
    // answers_made, untouched until it is settled): the program's own
    // bytes must start with it.
    const char* sent_ahead;
    size_t sent_ahead_length, sent_ahead_taken;
};

extern terminal_record term_state;

// ---- terminal.cpp: set-up, tear-down and the ways out
bool must_stop();
void measure_terminal(bool at_start = false);  // the terminal's size now
int capped(int side);                          // a terminal's side as the picture's
void take_terminal();                          // again, after a stop
void suspend();                                // for a stop signal
[[noreturn]] void end_by_signal(int sig);

// ---- screen_services.cpp
void flush(int stall_ms = WAIT_FOREVER);  // the picture's changes to the terminal
void follow_resize();

// ---- key_reading.cpp
void keys_while_waiting();

// ---- answer_ahead.cpp
void make_answers_ahead();    // before the wait for a key: the bytes of each answer told
void send_answer_ahead();     // after the read: the answer of the key that came, if told
void forget_answers_ahead();  // a key was taken: what was told was for it
// How many of the bytes the program sends now went out ahead of it; where
// they are not what went out, the terminal shows something unknown, all
// goes out again, and all n are taken, for none of them to go out.
size_t taken_ahead(const char* bytes, size_t n);
// Bytes went out ahead that the program has not sent: what the terminal
// shows is unknown, and all goes out again.
void settle_ahead();
void made_ahead(const char* bytes, size_t n);  // the screen's bytes, while an answer is made ahead

// ---- standard_output.cpp
void flush_banner(int stall_ms);  // what standard output's reader has not taken

}  // namespace terminal_detail
}  // namespace con

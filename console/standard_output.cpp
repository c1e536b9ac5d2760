// The terminal console's standard output: on the program's own screen it
// is drawn into the picture; elsewhere it waits for its reader, who may
// stop reading without holding the program.
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <poll.h>
#include <unistd.h>

#include "printed_text.h"
#include "render.h"
#include "terminal_state.h"

namespace con {
namespace terminal_detail {

void flush_banner(int stall_ms) {
    if (term_state.banner_used == 0) return;
    int sent = 0;
    while (sent < term_state.banner_used) {
        struct pollfd p = {1, POLLOUT, 0};
        if (poll(&p, 1, stall_ms) <= 0 || (p.revents & POLLOUT) == 0) break;
        // Room for one pipe buffer at least: this write does not wait.
        ssize_t n = write(1, term_state.banner_out + sent, static_cast<size_t>(term_state.banner_used - sent));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && errno == EAGAIN) break;
        if (n <= 0) {
            sent = term_state.banner_used;  // a reader that is gone takes nothing more
            break;
        }
        sent += static_cast<int>(n);
    }
    memmove(term_state.banner_out, term_state.banner_out + sent, static_cast<size_t>(term_state.banner_used - sent));
    term_state.banner_used -= sent;
}

}  // namespace terminal_detail

using namespace terminal_detail;

void printf(const char* format, ...) {
    va_list args;
    va_start(args, format);
    printed_text printed = format_printed(format, args);
    va_end(args);
    const char* text = printed.text;
    int n = static_cast<int>(printed.length);
    if (!term_state.stdout_is_screen) {
        // Kept until its reader takes it: a reader that stops reading must
        // not hold the program, and what does not fit is dropped.
        if (term_state.banner_used + n <= static_cast<int>(sizeof term_state.banner_out)) {
            memcpy(term_state.banner_out + term_state.banner_used, text, static_cast<size_t>(n));
            term_state.banner_used += n;
        }
        flush_banner(0);
        return;
    }
    // On our own screen the text goes where the cursor stands and keeps the
    // colours of the cells it covers, as console output does.
    for (int i = 0; i < n; ++i) {
        uint8_t ch = static_cast<uint8_t>(text[i]);
        if (ch == '\r') {
            term_state.cursor_col = 1;
        } else if (ch == '\n') {
            if (term_state.cursor_row < term_state.rows) ++term_state.cursor_row;
        } else if (term_state.cursor_col <= term_state.cols) {
            uint8_t cell[2] = {ch, render_cell(term_state.cursor_row - 1, term_state.cursor_col - 1)[1]};
            render_put(term_state.cursor_row - 1, term_state.cursor_col - 1, cell, 1);
            ++term_state.cursor_col;
        }
    }
    term_state.dirty = true;
    flush();
}

}  // namespace con

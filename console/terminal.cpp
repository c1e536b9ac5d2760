// The console on a real terminal. The terminal is set up in terminal_start
// and given back in terminal_stop, which every way out reaches: exit, the
// end of main, the terminating signals and the crash signals; a stop signal
// gives it back for the time being and takes it again on SIGCONT. The screen
// is drawn by the renderer from the terminal's terminfo description.
#include "terminal.h"

#include <cerrno>
#include <clocale>
#include <csetjmp>
#include <csignal>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <langinfo.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include "console.h"
#include "key_decoder.h"
#include "output.h"
#include "render.h"
#include "signals.h"

namespace con {
namespace {

constexpr int STOP_WRITE_MS = 500;     // the most the way out waits for a terminal to take a write
constexpr int STOP_DRAIN_MS = 500;     // ... and for a real terminal to send it
constexpr int STOP_SETTLE_MS = 30;     // time for the reader of a pseudo-terminal to take it
constexpr int EXIT_STDOUT_MS = 500;    // the most exit waits for standard output to take the banner
constexpr uint8_t QUIT_KEY = 2;        // Ctrl-B, which ends the program even while a printer waits

struct terminal_record {
    bool up;                     // the terminal is ours and must be given back
    int fd;                      // the controlling terminal, non-blocking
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
};

terminal_record term_state;

const char* const ALT_SCROLL_ON = "\033[?1007h";
const char* const ALT_SCROLL_OFF = "\033[?1007l";

bool must_stop() { return signal_state.ending != 0; }

// ---- the bytes that set and undo our screen modes

void append(char* buffer, int* length, int size, const char* s) {
    if (s == nullptr) return;
    size_t n = strlen(s);
    if (*length + static_cast<int>(n) >= size) return;
    memcpy(buffer + *length, s, n);
    *length += static_cast<int>(n);
}

// The alternate screen, no cursor, the line-drawing set enabled where the
// terminal needs that, and the mouse wheel as arrow keys.
void build_enter() {
    term_state.enter_length = 0;
    append(term_state.enter, &term_state.enter_length, sizeof term_state.enter, render_string("smcup"));
    append(term_state.enter, &term_state.enter_length, sizeof term_state.enter, render_string("civis"));
    append(term_state.enter, &term_state.enter_length, sizeof term_state.enter, render_string("enacs"));
    append(term_state.enter, &term_state.enter_length, sizeof term_state.enter, ALT_SCROLL_ON);
}

// For the normal way out and for the crash handler alike: attributes,
// scrolling region, cursor, normal screen.
void build_leave() {
    term_state.leave_length = 0;
    append(term_state.leave, &term_state.leave_length, sizeof term_state.leave, ALT_SCROLL_OFF);
    append(term_state.leave, &term_state.leave_length, sizeof term_state.leave, render_string("sgr0"));
    append(term_state.leave, &term_state.leave_length, sizeof term_state.leave,
           render_region_reset(term_state.term_rows));
    append(term_state.leave, &term_state.leave_length, sizeof term_state.leave, render_string("cnorm"));
    append(term_state.leave, &term_state.leave_length, sizeof term_state.leave, render_string("rmcup"));
}

// Async-signal-safe: for the crash handler.
void emergency_restore() {
    if (!term_state.up) return;
    ssize_t ignored = write(term_state.fd, term_state.leave, static_cast<size_t>(term_state.leave_length));
    (void)ignored;
    tcsetattr(term_state.fd, TCSANOW, &term_state.saved);
}

// ---- the screen

void flush(int stall_ms = WAIT_FOREVER) {
    if (!term_state.dirty) return;
    size_t n;
    const char* bytes = render_flush(&n);
    term_state.dirty = false;
    // A terminal that is gone is noticed at the next read; one that took
    // only part of it (a signal came) shows something unknown.
    if (!write_fd(term_state.fd, bytes, n, stall_ms)) render_lost();
    if (render_out_of_memory()) exit(1);
}

// The terminal's size now. Where it reports none (a size of 0, as a dying
// terminal may), the description's is taken at start and the last one kept
// after.
void measure_terminal(bool at_start = false) {
    struct winsize ws;
    if (ioctl(term_state.fd, TIOCGWINSZ, &ws) == 0 && ws.ws_row > 0 && ws.ws_col > 0) {
        term_state.term_rows = ws.ws_row;
        term_state.term_cols = ws.ws_col;
    } else if (at_start) {
        term_state.term_rows = render_number("lines") > 0 ? render_number("lines") : 24;
        term_state.term_cols = render_number("cols") > 0 ? render_number("cols") : 80;
    }
    render_terminal(term_state.term_rows, term_state.term_cols);
    build_leave();
}

// The picture's side for a terminal's: the program keeps geometry in 8 bits.
int capped(int side) { return side < MAX_SIDE ? side : MAX_SIDE; }

void (*resize_handler)() = nullptr;

// A burst of size changes is answered once, for the size that holds now:
// the windows are laid out anew where the picture's size changed, and the
// terminal gets the whole picture.
void follow_resize() {
    signal_state.resized = 0;
    measure_terminal();  // the renderer then repaints all it can show
    int rows = capped(term_state.term_rows), cols = capped(term_state.term_cols);
    if (resize_handler != nullptr && (rows != term_state.rows || cols != term_state.cols)) {
        term_state.rows = rows;
        term_state.cols = cols;
        if (term_state.cursor_row > rows) term_state.cursor_row = rows;
        if (term_state.cursor_col > cols) term_state.cursor_col = cols;
        render_picture(rows, cols);
        resize_handler();
    }
    term_state.dirty = true;
    flush();
}

// ---- the way out

// The last picture stays on the normal screen, as text.
void dump_screen() {
    char line[MAX_SIDE * 3 + 2];
    for (int row = 0; row < term_state.rows && row < term_state.term_rows; ++row) {
        int length = 0, kept = 0;
        for (int col = 0; col < term_state.cols && col < term_state.term_cols; ++col) {
            uint8_t ch = render_cell(row, col)[0];
            char bytes[4];
            int n = render_text_glyph(ch, bytes);
            memcpy(line + length, bytes, static_cast<size_t>(n));
            length += n;
            if (!(n == 1 && bytes[0] == ' ')) kept = length;
        }
        line[kept] = '\r';
        line[kept + 1] = '\n';
        if (!write_fd(term_state.fd, line, static_cast<size_t>(kept) + 2, STOP_WRITE_MS)) return;
    }
}

// Waits until the terminal has sent what it was given: a real one reports
// its queue; the far end of a pseudo-terminal is given a moment to read,
// since a stop key typed after the modes change would discard what it has
// not read yet.
void drain_output() {
    long deadline = now_ms() + STOP_DRAIN_MS;
    int queued = 0;
    while (ioctl(term_state.fd, TIOCOUTQ, &queued) == 0 && queued > 0 && ms_until(deadline) > 0) poll(nullptr, 0, 5);
    poll(nullptr, 0, STOP_SETTLE_MS);
}

// Gives the terminal back: every byte is written, and the last picture too
// where keep_screen asks, while the modes are still ours (raw, no flow
// control), so that no key typed now can hold or discard them.
void give_back(bool keep_screen) {
    term_state.up = false;
    // These writes wait their bounded time even for a signal, and hear no
    // keys: the program is on its way out already.
    set_wait_hooks({nullptr, -1, nullptr, -1, nullptr});
    if (!render_out_of_memory()) flush(STOP_WRITE_MS);
    size_t n;
    const char* reset = render_reset(&n);
    (void)write_fd(term_state.fd, reset, n, STOP_WRITE_MS);
    (void)write_fd(term_state.fd, term_state.leave, static_cast<size_t>(term_state.leave_length), STOP_WRITE_MS);
    if (keep_screen) dump_screen();
    drain_output();
    tcsetattr(term_state.fd, TCSANOW, &term_state.saved);
}

void flush_banner(int stall_ms);

void terminal_stop(bool keep_screen) {
    if (!term_state.up) return;
    give_back(keep_screen);
    flush_banner(EXIT_STDOUT_MS);
}

void stop_at_exit() { terminal_stop(false); }

[[noreturn]] void end_by_signal(int sig) {
    terminal_stop(false);
    signal_end_with(sig);
}

// ---- keys

// A key's codes go in whole or not at all, so that no scan code is split off.
void queue_push(const uint8_t* codes, int n) {
    if (term_state.queue_count + n > static_cast<int>(sizeof term_state.queue)) return;
    for (int i = 0; i < n; ++i) {
        term_state.queue[(term_state.queue_head + term_state.queue_count) % sizeof term_state.queue] = codes[i];
        ++term_state.queue_count;
    }
}

int queue_pop() {
    int code = term_state.queue[term_state.queue_head];
    term_state.queue_head = (term_state.queue_head + 1) % static_cast<int>(sizeof term_state.queue);
    --term_state.queue_count;
    return code;
}

// Reads what the terminal has and decodes it into the queue; true when the
// quit key was among it (as a key of its own, not a scan code).
bool take_key_bytes() {
    uint8_t bytes[64];
    // Each byte can complete at most four codes.
    size_t room = (sizeof term_state.queue - static_cast<size_t>(term_state.queue_count)) / 4;
    if (room > sizeof bytes) room = sizeof bytes;
    if (room == 0) room = 1;  // a full queue still hears the quit key
    ssize_t n = read(term_state.fd, bytes, room);
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) return false;
    if (n <= 0) end_by_signal(SIGHUP);  // the terminal has gone
    bool quit = false;
    for (ssize_t i = 0; i < n; ++i) {
        uint8_t out[4];
        int count = key_decoder_feed(&term_state.keys, bytes[i], out);
        for (int k = 0; k < count; ++k) {
            if (out[k] == 0) ++k;  // an extended key's scan code follows
            else if (out[k] == QUIT_KEY) quit = true;
        }
        queue_push(out, count);
    }
    return quit;
}

// Keys typed while a printer holds the program: kept for later, except
// the quit key, which is obeyed at once.
void keys_while_waiting() {
    if (take_key_bytes()) exit(1);
}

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

void read_keys() {
    struct pollfd p[3] = {
        {term_state.fd, POLLIN, 0}, {signal_wake_fd(), POLLIN, 0}, {term_state.banner_used > 0 ? 1 : -1, POLLOUT, 0}};
    int wait = key_decoder_pending(&term_state.keys) ? ESC_DELAY_MS : -1;
    int ready = poll(p, 3, wait);
    if (ready == 0) {
        uint8_t out[4];
        queue_push(out, key_decoder_timeout(&term_state.keys, out));
        return;
    }
    if (p[1].revents != 0) signal_drain();  // emptied before the caller looks at the flags again
    if (ready < 0 || p[1].revents != 0) return;  // a signal: the caller looks at it
    if (p[2].revents != 0) flush_banner(0);
    if (p[0].revents != 0) (void)take_key_bytes();
}

// ---- start, step by step

bool fail(const char* message) {
    fprintf(stderr, "leafturn: %s\n", message);
    if (term_state.fd >= 0) close(term_state.fd);
    term_state.fd = -1;
    return false;
}

// Standard input, output and error closed at start would be taken by the
// next files opened (the terminal, a printer file) and written by mistake.
void open_standard_descriptors() {
    for (int fd = 0; fd <= 2; ++fd) {
        if (fcntl(fd, F_GETFD) >= 0 || errno != EBADF) continue;
        int null = open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
        if (null >= 0 && null != fd) {
            dup2(null, fd);
            close(null);
        }
    }
}

// True when fd is the controlling terminal itself (what /dev/tty opened).
bool is_controlling_terminal(int fd) { return isatty(fd) && tcgetsid(fd) == getsid(0); }

bool enter_raw_mode() {
    struct termios raw = term_state.saved;
    // Every key as a byte: Ctrl-C, Ctrl-Z, Ctrl-\ and Ctrl-S raise nothing.
    raw.c_iflag &= ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON);
    raw.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
    // A line feed stays a line feed: it scrolls the text rows.
    raw.c_oflag &= ~static_cast<tcflag_t>(ONLCR);
    raw.c_cflag |= CS8;
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    return tcsetattr(term_state.fd, TCSANOW, &raw) == 0;
}

// Takes the terminal (again, after a stop): raw modes, our screen modes,
// and the whole picture sent anew, since nothing shown can be trusted.
// While a printer or a pipe holds the program it hears the keys and the
// signals.
void hear_while_waiting() {
    set_wait_hooks({must_stop, term_state.fd, keys_while_waiting, signal_wake_fd(), signal_drain});
}

void take_terminal() {
    (void)enter_raw_mode();
    term_state.up = true;
    hear_while_waiting();
    (void)write_fd(term_state.fd, term_state.enter, static_cast<size_t>(term_state.enter_length), WAIT_FOREVER);
    measure_terminal();
    term_state.dirty = true;
}

// ---- the terminal's description

enum class description : uint8_t { loaded, unknown, no_cursor, faulted };

// The terminfo loader dereferences the null of an allocation of its own
// that failed; nothing of the terminal is changed yet, so such a fault
// ends the start as any failure to start does.
sigjmp_buf loader_fault;
void loader_fault_handler(int) { siglongjmp(loader_fault, 1); }

description load_description() {
    const int faults[] = {SIGSEGV, SIGBUS};
    struct sigaction guard, saved[2];
    memset(&guard, 0, sizeof guard);
    guard.sa_handler = loader_fault_handler;
    sigemptyset(&guard.sa_mask);
    for (int i = 0; i < 2; ++i) sigaction(faults[i], &guard, &saved[i]);
    description result = description::faulted;
    if (sigsetjmp(loader_fault, 1) == 0) {
        const char* no_color = getenv("NO_COLOR");
        if (!render_describe(getenv("TERM"), term_state.fd)) {
            result = description::unknown;
        } else {
            term_state.colour = render_colours() >= 8 && !(no_color != nullptr && no_color[0] != '\0');
            // GNU screen erases in the default colours unless told otherwise,
            // whatever TERM names (STY is set inside it).
            bool trust_bce = getenv("STY") == nullptr;
            result = !render_setup(term_state.utf8, term_state.colour, trust_bce) ? description::no_cursor
                     : render_out_of_memory()       ? description::faulted
                                                    : description::loaded;
            term_state.colour =
                term_state.colour && render_string("setaf") != nullptr && render_string("setab") != nullptr;
        }
    }
    for (int i = 0; i < 2; ++i) sigaction(faults[i], &saved[i], nullptr);
    return result;
}

void suspend() {
    signal_state.stop = 0;
    give_back(false);
    signal_stop_self();
    signal_state.resumed = 0;
    take_terminal();
}

}  // namespace

bool terminal_start() {
    open_standard_descriptors();
    // Only the character set matters here: the other categories are not read.
    setlocale(LC_CTYPE, "");
    term_state.utf8 = strcmp(nl_langinfo(CODESET), "UTF-8") == 0;

    // The screen and keys come from the controlling terminal, never stdin.
    term_state.fd = open("/dev/tty", O_RDWR | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (term_state.fd < 0) return fail("needs a terminal: there is no controlling terminal (/dev/tty)");

    switch (load_description()) {
    case description::loaded: break;
    case description::unknown:
        return fail("needs a terminal it knows: set TERM to your terminal's type (TERM is unset or unknown)");
    case description::no_cursor:
        return fail("needs a terminal that can move the cursor (TERM names one that cannot)");
    case description::faulted: return fail("cannot load the terminal's description: out of memory");
    }

    if (tcgetattr(term_state.fd, &term_state.saved) != 0)
        return fail("needs a terminal: cannot read the terminal's modes");
    signals_install(emergency_restore);
    hear_while_waiting();
    measure_terminal(true);
    build_enter();
    if (!enter_raw_mode()) return fail("needs a terminal: cannot set the terminal's modes");
    term_state.up = true;
    atexit(stop_at_exit);

    term_state.rows = capped(term_state.term_rows);
    term_state.cols = capped(term_state.term_cols);
    render_picture(term_state.rows, term_state.cols);
    term_state.stdout_is_screen = is_controlling_terminal(1);
    term_state.attr = 7;
    term_state.cursor_col = term_state.cursor_row = 1;
    (void)write_fd(term_state.fd, term_state.enter, static_cast<size_t>(term_state.enter_length), WAIT_FOREVER);
    return true;
}

// ---- the console services

void gettextinfo(text_info* info) {
    info->video_mode = term_state.colour ? 3 : 7;
    info->screen_height = static_cast<uint8_t>(term_state.rows);
    info->screen_width = static_cast<uint8_t>(term_state.cols);
}

void clrscr() {
    uint8_t row[MAX_SIDE * 2];
    for (int i = 0; i < term_state.cols; ++i) {
        row[2 * i] = ' ';
        row[2 * i + 1] = term_state.attr;
    }
    for (int r = 0; r < term_state.rows; ++r) render_put(r, 0, row, term_state.cols);
    term_state.cursor_col = term_state.cursor_row = 1;
    term_state.dirty = true;
}

void textattr(uint8_t attr) { term_state.attr = attr; }

void on_resize(void (*handler)()) { resize_handler = handler; }

void gotoxy(int col, int row) {
    if (col < 1 || row < 1 || col > term_state.cols || row > term_state.rows) return;
    term_state.cursor_col = col;
    term_state.cursor_row = row;
}

void puttext(int left, int top, int right, int bottom, const uint8_t* source) {
    int width = right - left + 1;
    if (width <= 0 || bottom < top) return;
    int first = left < 1 ? 1 - left : 0;                           // columns cut on the left
    int last = right > term_state.cols ? width - (right - term_state.cols) : width;  // one past the last kept
    if (last <= first) return;
    for (int row = top; row <= bottom; ++row) {
        if (row < 1 || row > term_state.rows) continue;
        render_put(row - 1, left + first - 1, source + ((row - top) * width + first) * 2, last - first);
    }
    term_state.dirty = true;
}

void movetext(int left, int top, int right, int bottom, int dest_left, int dest_top) {
    render_move(top - 1, bottom - 1, left - 1, right - 1, dest_top - 1, dest_left - 1);
    term_state.dirty = true;
}

namespace {

bool signal_recorded() {
    return signal_state.ending != 0 || signal_state.stop || signal_state.resumed || signal_state.resized;
}

// What the signal handlers recorded, acted on.
void act_on_signals() {
    if (signal_state.ending != 0) end_by_signal(signal_state.ending);
    if (signal_state.stop) suspend();
    if (signal_state.resumed) {
        signal_state.resumed = 0;
        take_terminal();
    }
    if (signal_state.resized) follow_resize();
}

}  // namespace

// A recorded signal is acted on before the next key is returned. Keys that
// wait go out together: the screen is sent when none is left. The flags are
// looked at after the last thing that empties the wake pipe, so that a
// signal from then on wakes the wait.
int getch() {
    for (;;) {
        if (signal_recorded()) {
            act_on_signals();
            continue;
        }
        if (term_state.queue_count > 0) return queue_pop();
        flush();
        if (signal_recorded()) continue;  // a wait in the flush may have emptied the pipe
        read_keys();
    }
}

void printf(const char* format, ...) {
    char text[256];
    va_list args;
    va_start(args, format);
    int n = vsnprintf(text, sizeof text, format, args);
    va_end(args);
    if (n < 0) return;
    if (n >= static_cast<int>(sizeof text)) n = sizeof text - 1;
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

void* malloc(size_t size) { return std::malloc(size); }
void free(void* block) { std::free(block); }

void exit(int status) {
    // Status 1 is the abrupt end: the last picture stays visible.
    terminal_stop(status == 1);
    std::exit(status);
}

}  // namespace con

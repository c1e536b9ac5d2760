// The console on a real terminal. The terminal is set up in terminal_start
// and given back in terminal_stop, which every way out reaches: exit, the
// end of main, the terminating signals and the crash signals. The screen is
// drawn by the renderer from the terminal's terminfo description.
#include "terminal.h"

#include <cerrno>
#include <clocale>
#include <csignal>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <curses.h>
#include <fcntl.h>
#include <langinfo.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <term.h>
#include <termios.h>
#include <unistd.h>

// The console has a getch of its own.
#undef getch

#include "console.h"
#include "cp437.h"
#include "key_decoder.h"
#include "render.h"
#include "streams_internal.h"

namespace con {
namespace {

constexpr int MAX_SIDE = 127;  // the program keeps geometry in signed 8 bits

struct terminal_record {
    bool up;                     // the terminal is ours and must be given back
    int fd;                      // the controlling terminal
    bool utf8;                   // the locale's character set is UTF-8
    bool colour;                 // colours are used
    bool stdout_is_screen;       // standard output is this same terminal
    int rows, cols;              // the screen as recorded at start
    int term_rows, term_cols;    // the terminal now
    uint8_t attr;                // textattr
    int cursor_col, cursor_row;  // gotoxy, from 1
    bool dirty;                  // the picture has changes not yet sent
    struct termios saved;        // the modes to give back
    char leave[160];             // bytes that undo the screen modes we set
    int leave_length;
    key_decoder keys;
    uint8_t queue[1024];         // key codes decoded, not yet taken
    int queue_head, queue_count;
};

terminal_record t;
volatile sig_atomic_t pending_signal = 0;
volatile sig_atomic_t resized = 0;

const char* const ALT_SCROLL_ON = "\033[?1007h";
const char* const ALT_SCROLL_OFF = "\033[?1007l";

const char* cap(const char* name) {
    char* s = tigetstr(const_cast<char*>(name));
    return s == nullptr || s == reinterpret_cast<char*>(-1) ? nullptr : s;
}

// ---- signals

void record_signal(int sig) { pending_signal = sig; }
bool signal_pending() { return pending_signal != 0; }
void record_resize(int) { resized = 1; }

void crash_handler(int sig) {
    if (t.up) {
        // Only async-signal-safe calls here.
        ssize_t ignored = write(t.fd, t.leave, static_cast<size_t>(t.leave_length));
        (void)ignored;
        tcsetattr(t.fd, TCSANOW, &t.saved);
    }
    raise(sig);  // installed with SA_RESETHAND: the default action now
}

void install(int sig, void (*handler)(int), int flags) {
    struct sigaction sa;
    memset(&sa, 0, sizeof sa);
    sa.sa_handler = handler;
    sigemptyset(&sa.sa_mask);
    // No SA_RESTART: a blocked key read must wake up to act on the signal.
    sa.sa_flags = flags;
    sigaction(sig, &sa, nullptr);
}

void install_signals() {
    static const int ending[] = {SIGTERM, SIGHUP, SIGINT, SIGQUIT};
    static const int crashing[] = {SIGSEGV, SIGABRT, SIGBUS, SIGFPE};
    for (int sig : ending) install(sig, record_signal, 0);
    install(SIGWINCH, record_resize, 0);
    for (int sig : crashing) install(sig, crash_handler, SA_RESETHAND);
    signal(SIGPIPE, SIG_IGN);
}

// The bytes that leave our screen modes, for the normal way out and for the
// crash handler alike: attributes, scrolling region, cursor, normal screen.
void build_leave() {
    t.leave_length = 0;
    auto add = [](const char* s) {
        if (s == nullptr) return;
        size_t n = strlen(s);
        if (t.leave_length + n >= sizeof t.leave) return;
        memcpy(t.leave + t.leave_length, s, n);
        t.leave_length += static_cast<int>(n);
    };
    add(ALT_SCROLL_OFF);
    add(cap("sgr0"));
    if (cap("csr") != nullptr) add(tiparm(cap("csr"), 0, t.term_rows - 1));
    add(cap("cnorm"));
    add(cap("rmcup"));
}

// ---- the screen

void flush() {
    if (!t.dirty) return;
    size_t n;
    const char* bytes = render_flush(&n);
    // One write per update; a terminal that is gone is noticed at the next read.
    (void)write_all(t.fd, bytes, n);
    t.dirty = false;
}

void measure_terminal() {
    struct winsize ws;
    if (ioctl(t.fd, TIOCGWINSZ, &ws) == 0 && ws.ws_row > 0 && ws.ws_col > 0) {
        t.term_rows = ws.ws_row;
        t.term_cols = ws.ws_col;
    } else {
        t.term_rows = tigetnum(const_cast<char*>("lines")) > 0 ? tigetnum(const_cast<char*>("lines")) : 24;
        t.term_cols = tigetnum(const_cast<char*>("cols")) > 0 ? tigetnum(const_cast<char*>("cols")) : 80;
    }
    render_terminal(t.term_rows, t.term_cols);
    build_leave();
}

void repaint_after_resize() {
    resized = 0;
    measure_terminal();  // the renderer then repaints all it can show
    t.dirty = true;
    flush();
}

// ---- the way out

void dump_screen() {
    // The last picture stays on the normal screen, as text.
    char line[MAX_SIDE * 3 + 2];
    for (int row = 0; row < t.rows && row < t.term_rows; ++row) {
        int length = 0, kept = 0;
        for (int col = 0; col < t.cols && col < t.term_cols; ++col) {
            uint8_t ch = render_cell(row, col)[0];
            char bytes[4];
            int n = 1;
            if (t.utf8) n = cp437_utf8(ch, bytes);
            else bytes[0] = ch >= 0x20 && ch < 0x7F ? static_cast<char>(ch) : ch >= 0xB0 && ch <= 0xDF ? '#' : ' ';
            memcpy(line + length, bytes, static_cast<size_t>(n));
            length += n;
            if (!(n == 1 && bytes[0] == ' ')) kept = length;
        }
        line[kept] = '\r';
        line[kept + 1] = '\n';
        if (!write_all(t.fd, line, static_cast<size_t>(kept) + 2)) return;
    }
}

void terminal_stop(bool keep_screen) {
    if (!t.up) return;
    flush();
    size_t n;
    const char* reset = render_reset(&n);
    (void)write_all(t.fd, reset, n);
    (void)write_all(t.fd, t.leave, static_cast<size_t>(t.leave_length));
    tcsetattr(t.fd, TCSADRAIN, &t.saved);
    t.up = false;
    if (keep_screen) dump_screen();
}

void stop_at_exit() { terminal_stop(false); }

[[noreturn]] void end_by_signal(int sig) {
    terminal_stop(false);
    signal(sig, SIG_DFL);
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, sig);
    sigprocmask(SIG_UNBLOCK, &set, nullptr);
    raise(sig);
    _exit(128 + sig);
}

// ---- keys

void queue_push(const uint8_t* codes, int n) {
    for (int i = 0; i < n && t.queue_count < static_cast<int>(sizeof t.queue); ++i) {
        t.queue[(t.queue_head + t.queue_count) % sizeof t.queue] = codes[i];
        ++t.queue_count;
    }
}

int queue_pop() {
    int code = t.queue[t.queue_head];
    t.queue_head = (t.queue_head + 1) % static_cast<int>(sizeof t.queue);
    --t.queue_count;
    return code;
}

void read_keys() {
    struct pollfd p = {t.fd, POLLIN, 0};
    int wait = key_decoder_pending(&t.keys) ? ESC_DELAY_MS : -1;
    int ready = poll(&p, 1, wait);
    uint8_t out[4];
    if (ready == 0) {
        queue_push(out, key_decoder_timeout(&t.keys, out));
        return;
    }
    if (ready < 0) return;  // a signal: the caller looks at it
    uint8_t bytes[64];
    // Each byte can complete at most four codes.
    size_t room = (sizeof t.queue - static_cast<size_t>(t.queue_count)) / 4;
    if (room > sizeof bytes) room = sizeof bytes;
    if (room == 0) return;
    ssize_t n = read(t.fd, bytes, room);
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) return;
    if (n <= 0) end_by_signal(SIGHUP);  // the terminal has gone
    for (ssize_t i = 0; i < n; ++i) queue_push(out, key_decoder_feed(&t.keys, bytes[i], out));
}

// ---- start, step by step

bool fail(const char* message) {
    fprintf(stderr, "leafturn: %s\n", message);
    if (t.fd >= 0) close(t.fd);
    t.fd = -1;
    return false;
}

// True when fd is the controlling terminal itself (what /dev/tty opened).
bool is_controlling_terminal(int fd) { return isatty(fd) && tcgetsid(fd) == getsid(0); }

bool enter_raw_mode() {
    struct termios raw = t.saved;
    // Every key as a byte: Ctrl-C, Ctrl-Z, Ctrl-\ and Ctrl-S raise nothing.
    raw.c_iflag &= ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON);
    raw.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
    // A line feed stays a line feed: it scrolls the text rows.
    raw.c_oflag &= ~static_cast<tcflag_t>(ONLCR);
    raw.c_cflag |= CS8;
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    return tcsetattr(t.fd, TCSANOW, &raw) == 0;
}

}  // namespace

bool terminal_start() {
    // Only the character set matters here: the other categories are not read.
    setlocale(LC_CTYPE, "");
    t.utf8 = strcmp(nl_langinfo(CODESET), "UTF-8") == 0;

    // The screen and keys come from the controlling terminal, never stdin.
    t.fd = open("/dev/tty", O_RDWR | O_CLOEXEC | O_NOCTTY);
    if (t.fd < 0) return fail("needs a terminal: there is no controlling terminal (/dev/tty)");

    if (!render_describe(getenv("TERM"), t.fd))
        return fail("needs a terminal it knows: set TERM to your terminal's type (TERM is unset or unknown)");
    const char* no_color = getenv("NO_COLOR");
    t.colour = render_colours() >= 8 && !(no_color != nullptr && no_color[0] != '\0');
    if (!render_setup(t.utf8, t.colour))
        return fail("needs a terminal that can move the cursor (TERM names one that cannot)");
    t.colour = t.colour && cap("setaf") != nullptr && cap("setab") != nullptr;

    if (tcgetattr(t.fd, &t.saved) != 0) return fail("needs a terminal: cannot read the terminal's modes");
    install_signals();
    printer_interrupt_check(signal_pending);
    measure_terminal();
    if (!enter_raw_mode()) return fail("needs a terminal: cannot set the terminal's modes");
    t.up = true;
    atexit(stop_at_exit);

    t.rows = t.term_rows < MAX_SIDE ? t.term_rows : MAX_SIDE;
    t.cols = t.term_cols < MAX_SIDE ? t.term_cols : MAX_SIDE;
    render_picture(t.rows, t.cols);
    t.stdout_is_screen = is_controlling_terminal(1);
    t.attr = 7;
    t.cursor_col = t.cursor_row = 1;

    // The alternate screen, no cursor, and the mouse wheel as arrow keys.
    char enter[96];
    int n = snprintf(enter, sizeof enter, "%s%s%s", cap("smcup") ? cap("smcup") : "", cap("civis") ? cap("civis") : "",
                     ALT_SCROLL_ON);
    (void)write_all(t.fd, enter, static_cast<size_t>(n));
    return true;
}

// ---- the console services

void gettextinfo(text_info* info) {
    info->video_mode = t.colour ? 3 : 7;
    info->screen_height = static_cast<uint8_t>(t.rows);
    info->screen_width = static_cast<uint8_t>(t.cols);
}

void clrscr() {
    uint8_t row[MAX_SIDE * 2];
    for (int i = 0; i < t.cols; ++i) {
        row[2 * i] = ' ';
        row[2 * i + 1] = t.attr;
    }
    for (int r = 0; r < t.rows; ++r) render_put(r, 0, row, t.cols);
    t.cursor_col = t.cursor_row = 1;
    t.dirty = true;
}

void textattr(uint8_t attr) { t.attr = attr; }

void gotoxy(int col, int row) {
    if (col < 1 || row < 1 || col > t.cols || row > t.rows) return;
    t.cursor_col = col;
    t.cursor_row = row;
}

void puttext(int left, int top, int right, int bottom, const uint8_t* source) {
    int width = right - left + 1;
    if (width <= 0 || bottom < top) return;
    int first = left < 1 ? 1 - left : 0;                           // columns cut on the left
    int last = right > t.cols ? width - (right - t.cols) : width;  // one past the last kept
    if (last <= first) return;
    for (int row = top; row <= bottom; ++row) {
        if (row < 1 || row > t.rows) continue;
        render_put(row - 1, left + first - 1, source + ((row - top) * width + first) * 2, last - first);
    }
    t.dirty = true;
}

int getch() {
    while (t.queue_count == 0) {
        flush();
        if (pending_signal != 0) end_by_signal(pending_signal);
        if (resized) repaint_after_resize();
        read_keys();
    }
    return queue_pop();
}

void printf(const char* format, ...) {
    char text[256];
    va_list args;
    va_start(args, format);
    int n = vsnprintf(text, sizeof text, format, args);
    va_end(args);
    if (n < 0) return;
    if (n >= static_cast<int>(sizeof text)) n = sizeof text - 1;
    if (!t.stdout_is_screen) {
        fflush(stdout);
        // Standard output that nobody reads is no reason to stop.
        (void)write_all(1, text, static_cast<size_t>(n));
        return;
    }
    // On our own screen the text goes where the cursor stands and keeps the
    // colours of the cells it covers, as console output does.
    for (int i = 0; i < n; ++i) {
        uint8_t ch = static_cast<uint8_t>(text[i]);
        if (ch == '\r') {
            t.cursor_col = 1;
        } else if (ch == '\n') {
            if (t.cursor_row < t.rows) ++t.cursor_row;
        } else if (t.cursor_col <= t.cols) {
            uint8_t cell[2] = {ch, render_cell(t.cursor_row - 1, t.cursor_col - 1)[1]};
            render_put(t.cursor_row - 1, t.cursor_col - 1, cell, 1);
            ++t.cursor_col;
        }
    }
    t.dirty = true;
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

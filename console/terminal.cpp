// The console on a real terminal through ncursesw. The terminal is set up in
// terminal_start and torn down in terminal_stop, which every way out reaches:
// exit, the end of main, the terminating signals and the crash signals.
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
#include "streams_internal.h"

namespace con {
namespace {

constexpr int MAX_SIDE = 127;  // the program keeps geometry in signed 8 bits

struct terminal_record {
    bool up;                     // the terminal is ours and must be restored
    int fd;                      // the controlling terminal
    FILE* out;                   // ncurses writes through this
    SCREEN* screen;
    bool utf8;                   // the locale's character set is UTF-8
    bool colour;                 // colours are used
    bool bright;                 // 16 or more colours: bright foregrounds as colours
    bool stdout_is_screen;       // standard output is this same terminal
    int rows, cols;              // the screen as recorded at start
    uint8_t attr;                // textattr
    int cursor_col, cursor_row;  // gotoxy, from 1
    bool dirty;                  // ncurses holds changes not yet sent
    struct termios saved;        // the modes to give back in an emergency
    char emergency[96];          // bytes that leave the screen modes we set
    int emergency_length;
    int16_t pairs[256];          // colour pair of each attribute, 0 = none yet
    int16_t next_pair;
    key_decoder keys;
    uint8_t queue[1024];         // key codes decoded, not yet taken
    int queue_head, queue_count;
    uint8_t shadow[MAX_SIDE * MAX_SIDE * 2];  // what was last put on the screen
};

terminal_record t;
volatile sig_atomic_t pending_signal = 0;
volatile sig_atomic_t resized = 0;

const char* const ALT_SCROLL_ON = "\033[?1007h";
const char* const ALT_SCROLL_OFF = "\033[?1007l";

// ---- signals

void record_signal(int sig) { pending_signal = sig; }
void record_resize(int) { resized = 1; }

void crash_handler(int sig) {
    if (t.up) {
        // Only async-signal-safe calls here.
        ssize_t ignored = write(t.fd, t.emergency, static_cast<size_t>(t.emergency_length));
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
    for (int sig : {SIGTERM, SIGHUP, SIGINT, SIGQUIT}) install(sig, record_signal, 0);
    install(SIGWINCH, record_resize, 0);
    for (int sig : {SIGSEGV, SIGABRT, SIGBUS, SIGFPE}) install(sig, crash_handler, SA_RESETHAND);
    signal(SIGPIPE, SIG_IGN);
}

void build_emergency() {
    t.emergency_length = 0;
    auto add = [](const char* s) {
        if (s == nullptr || s == reinterpret_cast<char*>(-1)) return;
        size_t n = strlen(s);
        if (t.emergency_length + n >= sizeof t.emergency) return;
        memcpy(t.emergency + t.emergency_length, s, n);
        t.emergency_length += static_cast<int>(n);
    };
    add(ALT_SCROLL_OFF);
    add(tigetstr(const_cast<char*>("sgr0")));
    add(tigetstr(const_cast<char*>("cnorm")));
    add(tigetstr(const_cast<char*>("rmcup")));
}

// ---- cells

short curses_colour(int dos) {
    static const short order[8] = {COLOR_BLACK, COLOR_BLUE, COLOR_GREEN, COLOR_CYAN,
                                   COLOR_RED, COLOR_MAGENTA, COLOR_YELLOW, COLOR_WHITE};
    return order[dos & 7];
}

void cell_style(uint8_t attr, attr_t* attrs, short* pair) {
    int fg = attr & 0x0F, bg = (attr >> 4) & 7;
    *attrs = (attr & 0x80) ? A_BLINK : A_NORMAL;
    *pair = 0;
    if (!t.colour) {
        if (bg != 0) *attrs |= A_REVERSE;
        if (fg & 8) *attrs |= A_BOLD;
        return;
    }
    uint8_t key = attr & 0x7F;
    if (t.pairs[key] == 0 && t.next_pair < COLOR_PAIRS) {
        short f = curses_colour(fg);
        if (fg & 8) f = static_cast<short>(t.bright ? f + 8 : f);
        init_pair(t.next_pair, f, curses_colour(bg));
        t.pairs[key] = t.next_pair++;
    }
    *pair = t.pairs[key];
    if ((fg & 8) && !t.bright) *attrs |= A_BOLD;
}

void make_cell(uint8_t ch, uint8_t attr, cchar_t* cell) {
    attr_t attrs;
    short pair;
    cell_style(attr, &attrs, &pair);
    wchar_t text[2] = {static_cast<wchar_t>(cp437_unicode[ch]), 0};
    if (!t.utf8 && ch >= 0x7F) {
        chtype alt = 0;
        switch (ch) {
        case 0xB3: alt = ACS_VLINE; break;
        case 0xC4: alt = ACS_HLINE; break;
        case 0xDA: alt = ACS_ULCORNER; break;
        case 0xBF: alt = ACS_URCORNER; break;
        case 0xC0: alt = ACS_LLCORNER; break;
        case 0xD9: alt = ACS_LRCORNER; break;
        case 0xC3: alt = ACS_LTEE; break;
        case 0xB4: alt = ACS_RTEE; break;
        case 0xC2: alt = ACS_TTEE; break;
        case 0xC1: alt = ACS_BTEE; break;
        case 0xC5: alt = ACS_PLUS; break;
        case 0xB0: case 0xB1: case 0xB2: alt = ACS_CKBOARD; break;
        case 0xDB: alt = ACS_BLOCK; break;
        default: break;
        }
        if (alt != 0) {
            text[0] = static_cast<wchar_t>(alt & A_CHARTEXT);
            attrs |= alt & A_ATTRIBUTES;
        } else {
            text[0] = L'?';
        }
    } else if (!t.utf8 && ch < 0x20) {
        text[0] = L' ';
    }
    setcchar(cell, text, attrs, pair, nullptr);
}

// Sends one row span of the shadow to ncurses, clipped to the terminal.
void show_span(int row, int col, int count) {
    if (row >= LINES || col >= COLS) return;
    if (col + count > COLS) count = COLS - col;
    cchar_t cells[MAX_SIDE];
    const uint8_t* src = &t.shadow[(row * t.cols + col) * 2];
    for (int i = 0; i < count; ++i) make_cell(src[2 * i], src[2 * i + 1], &cells[i]);
    mvwadd_wchnstr(stdscr, row, col, cells, count);
    t.dirty = true;
}

void flush() {
    if (!t.dirty) return;
    wnoutrefresh(stdscr);
    doupdate();
    t.dirty = false;
}

void repaint_after_resize() {
    resized = 0;
    struct winsize ws;
    if (ioctl(t.fd, TIOCGWINSZ, &ws) != 0 || ws.ws_row == 0 || ws.ws_col == 0) return;
    resize_term(ws.ws_row, ws.ws_col);
    werase(stdscr);
    for (int row = 0; row < t.rows; ++row) show_span(row, 0, t.cols);
    clearok(curscr, TRUE);
    t.dirty = true;
    flush();
}

// ---- the way out

void dump_screen() {
    // The last picture stays on the normal screen, as text.
    char line[MAX_SIDE * 3 + 2];
    for (int row = 0; row < t.rows && row < LINES; ++row) {
        int length = 0, kept = 0;
        for (int col = 0; col < t.cols && col < COLS; ++col) {
            uint8_t ch = t.shadow[(row * t.cols + col) * 2];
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
    endwin();
    (void)write_all(t.fd, ALT_SCROLL_OFF, strlen(ALT_SCROLL_OFF));
    t.up = false;
    if (keep_screen) dump_screen();
    delscreen(t.screen);
    fclose(t.out);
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
    return false;
}

// True when fd is the controlling terminal itself (what /dev/tty opened).
bool is_controlling_terminal(int fd) { return isatty(fd) && tcgetsid(fd) == getsid(0); }

}  // namespace

bool terminal_start() {
    setlocale(LC_ALL, "");
    t.utf8 = strcmp(nl_langinfo(CODESET), "UTF-8") == 0;

    // The screen and keys come from the controlling terminal, never stdin.
    t.fd = open("/dev/tty", O_RDWR | O_CLOEXEC | O_NOCTTY);
    if (t.fd < 0) return fail("needs a terminal: there is no controlling terminal (/dev/tty)");

    const char* term = getenv("TERM");
    int err = 0;
    if (term == nullptr || term[0] == '\0' || setupterm(term, t.fd, &err) != OK) {
        close(t.fd);
        return fail("needs a terminal it knows: set TERM to your terminal's type (TERM is unset or unknown)");
    }
    char* cup = tigetstr(const_cast<char*>("cup"));
    bool addressable = cup != nullptr && cup != reinterpret_cast<char*>(-1);
    del_curterm(cur_term);
    if (!addressable) {
        close(t.fd);
        return fail("needs a terminal that can move the cursor (TERM names one that cannot)");
    }

    if (tcgetattr(t.fd, &t.saved) != 0) {
        close(t.fd);
        return fail("needs a terminal: cannot read the terminal's modes");
    }
    // Ours before ncurses looks, so that it installs none of its own.
    install_signals();

    int out_fd = dup(t.fd);
    t.out = out_fd < 0 ? nullptr : fdopen(out_fd, "w+");
    if (t.out == nullptr) {
        close(t.fd);
        return fail("needs a terminal: cannot write to it");
    }
    // One write per update: ncurses fills the buffer, doupdate flushes it.
    setvbuf(t.out, nullptr, _IOFBF, 1 << 16);
    fcntl(fileno(t.out), F_SETFD, FD_CLOEXEC);

    t.screen = newterm(term, t.out, t.out);
    if (t.screen == nullptr) {
        fclose(t.out);
        close(t.fd);
        return fail("needs a terminal it can drive: cannot start the screen");
    }
    t.up = true;
    build_emergency();
    atexit(stop_at_exit);

    raw();                     // every key as a byte: Ctrl-C, Ctrl-Z, Ctrl-\ raise no signal
    noecho();                  // keys are not echoed
    nonl();                    // Enter arrives as 13
    curs_set(0);               // the cursor stays hidden
    leaveok(stdscr, TRUE);     // no cursor moves after an update
    scrollok(stdscr, FALSE);   // writing the last cell never scrolls
    idlok(stdscr, TRUE);       // line moves where they save bytes
    t.colour = has_colors() && !(getenv("NO_COLOR") != nullptr && getenv("NO_COLOR")[0] != '\0');
    if (t.colour) {
        start_color();
        t.bright = COLORS >= 16;
    }
    t.next_pair = 1;
    t.stdout_is_screen = is_controlling_terminal(1);
    t.rows = LINES < MAX_SIDE ? LINES : MAX_SIDE;
    t.cols = COLS < MAX_SIDE ? COLS : MAX_SIDE;
    t.attr = 7;
    t.cursor_col = t.cursor_row = 1;
    // The mouse wheel sends arrow keys.
    (void)write_all(t.fd, ALT_SCROLL_ON, strlen(ALT_SCROLL_ON));
    return true;
}

// ---- the console services

void gettextinfo(text_info* info) {
    info->video_mode = t.colour ? 3 : 7;
    info->screen_height = static_cast<uint8_t>(t.rows);
    info->screen_width = static_cast<uint8_t>(t.cols);
}

void clrscr() {
    for (int i = 0; i < t.rows * t.cols; ++i) {
        t.shadow[2 * i] = ' ';
        t.shadow[2 * i + 1] = t.attr;
    }
    for (int row = 0; row < t.rows; ++row) show_span(row, 0, t.cols);
    t.cursor_col = t.cursor_row = 1;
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
    int first = left < 1 ? 1 - left : 0;                      // columns cut on the left
    int last = right > t.cols ? width - (right - t.cols) : width;  // one past the last kept
    if (last <= first) return;
    for (int row = top; row <= bottom; ++row) {
        if (row < 1 || row > t.rows) continue;
        const uint8_t* src = source + ((row - top) * width + first) * 2;
        int col = left + first - 1;
        memcpy(&t.shadow[((row - 1) * t.cols + col) * 2], src, static_cast<size_t>(last - first) * 2);
        show_span(row - 1, col, last - first);
    }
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
            int cell = ((t.cursor_row - 1) * t.cols + t.cursor_col - 1) * 2;
            t.shadow[cell] = ch;
            show_span(t.cursor_row - 1, t.cursor_col - 1, 1);
            ++t.cursor_col;
        }
    }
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

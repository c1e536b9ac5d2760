// The console on a real terminal: set-up, tear-down and the ways out. The
// terminal is set up in terminal_start and given back in terminal_stop,
// which every way out reaches: exit, the end of main, the terminating
// signals and the crash signals; a stop signal gives it back for the time
// being and takes it again on SIGCONT. The screen is drawn by the renderer
// from the terminal's terminfo description.
#include "terminal.h"

#include <cerrno>
#include <clocale>
#include <csetjmp>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <langinfo.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include "bounded_io.h"
#include "render.h"
#include "signals.h"
#include "terminal_state.h"

namespace con {
namespace terminal_detail {

terminal_record term_state;

bool must_stop() { return signal_state.ending != 0; }

// The picture's side for a terminal's: the program keeps geometry in 8 bits.
int capped(int side) { return side < MAX_SIDE ? side : MAX_SIDE; }

}  // namespace terminal_detail

namespace {

using namespace terminal_detail;

const char* const ALT_SCROLL_ON = "\033[?1007h";
const char* const ALT_SCROLL_OFF = "\033[?1007l";

// ---- the bytes that set and undo our screen modes

void append(char* buffer, int* length, int size, const char* s) {
    while (s != nullptr) {
        const char* rest;
        size_t n = render_unpadded(s, &rest);
        if (*length + static_cast<int>(n) >= size) return;
        memcpy(buffer + *length, s, n);
        *length += static_cast<int>(n);
        s = rest;
    }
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

}  // namespace

namespace terminal_detail {

// The terminal's size now. Where it reports none (a size of 0, as a dying
// terminal may), the description's is taken at start and the last one kept
// after.
void measure_terminal(bool at_start) {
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

}  // namespace terminal_detail

namespace {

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

void terminal_stop(bool keep_screen) {
    if (!term_state.up) return;
    give_back(keep_screen);
    flush_banner(EXIT_STDOUT_MS);
}

void stop_at_exit() { terminal_stop(false); }

}  // namespace

namespace terminal_detail {

[[noreturn]] void end_by_signal(int sig) {
    terminal_stop(false);
    signal_end_with(sig);
}

}  // namespace terminal_detail

namespace {

// ---- start, step by step

bool fail(const char* message) {
    std::fprintf(stderr, "leafturn: %s\n", message);  // the C library's: con::fprintf writes streams
    if (term_state.fd >= 0) close(term_state.fd);
    if (term_state.key_fd >= 0) close(term_state.key_fd);
    term_state.fd = term_state.key_fd = -1;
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
    // The bytes go out as sent: a line feed stays a line feed (it scrolls
    // the text rows), no mode of the user's maps a character, and the
    // kernel reads no byte on the way, which a whole page takes time for.
    raw.c_oflag &= ~static_cast<tcflag_t>(OPOST);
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

}  // namespace

namespace terminal_detail {

void take_terminal() {
    (void)enter_raw_mode();
    term_state.up = true;
    hear_while_waiting();
    (void)write_fd(term_state.fd, term_state.enter, static_cast<size_t>(term_state.enter_length), WAIT_FOREVER);
    measure_terminal();
    term_state.dirty = true;
}

}  // namespace terminal_detail

namespace {

// ---- the terminal's description

enum class description : uint8_t { loaded, unknown, no_cursor, faulted };

// The terminfo loader dereferences the null of an allocation of its own
// that failed; nothing of the terminal is changed yet, so such a fault
// ends the start as any failure to start does.
sigjmp_buf loader_fault;
void loader_fault_handler(int) { siglongjmp(loader_fault, 1); }

// What the multiplexer the program runs in does, where its TERM does not say.
known_terminal multiplexer() {
    known_terminal known;
    // GNU screen erases in the default colours unless told otherwise,
    // whatever TERM names (STY is set inside it).
    if (getenv("STY") != nullptr) {
        known.erases = erases_in_colour::never;
        return known;
    }
    // tmux erases in the current colour, and erases characters, though the
    // types it names do not say so (TMUX is set inside it; a terminal
    // started from there names its own type).
    const char* term = getenv("TERM");
    bool tmux_type = term != nullptr && (strncmp(term, "tmux", 4) == 0 || strncmp(term, "screen", 6) == 0);
    if (getenv("TMUX") != nullptr && tmux_type) {
        known.erases = erases_in_colour::always;
        known.erases_characters = true;
    }
    return known;
}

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
            result = !render_setup(term_state.utf8, term_state.colour, multiplexer()) ? description::no_cursor
                     : render_out_of_memory()       ? description::faulted
                                                    : description::loaded;
            term_state.colour =
                term_state.colour && render_string("setaf") != nullptr && render_string("setab") != nullptr;
        }
    }
    for (int i = 0; i < 2; ++i) sigaction(faults[i], &saved[i], nullptr);
    return result;
}

}  // namespace

namespace terminal_detail {

void suspend() {
    signal_state.stop = 0;
    give_back(false);
    signal_stop_self();
    signal_state.resumed = 0;
    take_terminal();
}

}  // namespace terminal_detail

bool terminal_start() {
    open_standard_descriptors();
    // Only the character set matters here: the other categories are not read.
    setlocale(LC_CTYPE, "");
    term_state.utf8 = strcmp(nl_langinfo(CODESET), "UTF-8") == 0;

    // The screen and keys come from the controlling terminal, never stdin.
    term_state.fd = open("/dev/tty", O_RDWR | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (term_state.fd < 0) return fail("needs a terminal: there is no controlling terminal (/dev/tty)");
    // Without it keys are read as the terminal's other waits are, after a poll.
    term_state.key_fd = open("/dev/tty", O_RDONLY | O_CLOEXEC | O_NOCTTY);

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

void* malloc(size_t size) { return std::malloc(size); }
void free(void* block) { std::free(block); }

void exit(int status) {
    // Status 1 is the abrupt end: the last picture stays visible.
    terminal_stop(status == 1);
    std::exit(status);
}

}  // namespace con

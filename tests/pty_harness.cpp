// The pseudo-terminal harness: forkpty, a clean environment, libvterm as the
// terminal, and reads with deadlines so that no test can hang.
#include "pty_harness.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vterm.h>

namespace keys {
// ESC is also the first byte of the other keys here except ENTER, so a lone ESC sent right before
// another key can be read as one sequence with it. Let the program settle in between.
const std::string UP = "\033[A", DOWN = "\033[B", LEFT = "\033[D", RIGHT = "\033[C", HOME = "\033[H",
                  END = "\033[F", PGUP = "\033[5~", PGDN = "\033[6~", F1 = "\033OP", F10 = "\033[21~",
                  F11 = "\033[23~", F12 = "\033[24~", INS = "\033[2~", DEL = "\033[3~", ESC = "\033", ENTER = "\r";
}

// The steady clock does not jump when the system time is set, so deadlines and intervals measured
// with it hold.
long now_us() {
    return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

long now_ms() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

namespace {

// Carries what the emulator says back, such as key bytes and replies to queries, to the program's
// input. The user pointer leads to the descriptor's variable, not to a copy of its value.
void output_to_master(const char* s, size_t len, void* user) {
    int fd = *static_cast<int*>(user);
    ssize_t ignored = write(fd, s, len);
    (void)ignored;
}

}  // namespace

// Keeps only the switch to and from the alternate screen; cursor_visible works from the raw output
// instead. Returning 1 tells libvterm that the property was handled.
int harness_settermprop(int prop, void* value, void* user) {
    auto* self = static_cast<pty_session*>(user);
    auto* v = static_cast<VTermValue*>(value);
    if (prop == VTERM_PROP_ALTSCREEN) self->alt_screen_ = v->boolean;
    return 1;
}

namespace {

int settermprop_cb(VTermProp prop, VTermValue* val, void* user) { return harness_settermprop(prop, val, user); }

VTermScreenCallbacks callbacks() {
    VTermScreenCallbacks cb;
    memset(&cb, 0, sizeof cb);
    cb.settermprop = settermprop_cb;
    return cb;
}

// libvterm keeps the pointer it is given and not a copy, so the table must outlive every session.
const VTermScreenCallbacks screen_callbacks = callbacks();

// Runs in the forked child and never returns: the child becomes the program or ends with 126 (no
// such working folder) or 127 (exec failed). The stdout options are applied in order, so a later
// one replaces an earlier one.
[[noreturn]] void exec_program(const pty_options& o, int stderr_fd, int full_pipe) {
    std::vector<std::string> env = {"TERM=xterm-256color", "LANG=C.UTF-8", "PATH=/usr/bin:/bin",
                                    "HOME=" + std::string(getenv("HOME") ? getenv("HOME") : "/tmp")};
    for (const auto& e : o.env) {
        std::string name = e.substr(0, e.find('='));
        bool replaced = false;
        // The "=" is part of the comparison: "TERM=vt100" replaces the entry that starts with
        // "TERM=", but would leave one named "TERMINFO" alone.
        for (auto& have : env)
            if (have.compare(0, name.size() + 1, name + "=") == 0) have = e, replaced = true;
        if (!replaced) env.push_back(e);
    }
    std::vector<char*> envp;
    // These pointers lead into the strings of env, which must not change from here to the exec.
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    if (stderr_fd >= 0) dup2(stderr_fd, 2);
    if (o.stdout_broken) {
        int fds[2];
        if (pipe(fds) == 0) {
            // With its only read end closed, the pipe makes every write to stdout fail with EPIPE
            // or raise SIGPIPE.
            close(fds[0]);
            dup2(fds[1], 1);
        }
    }
    if (!o.stdout_file.empty()) {
        int out = open(o.stdout_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (out >= 0) dup2(out, 1);
    }
    // dup2 does not copy the close-on-exec flag, so descriptor 1 survives the exec while the
    // pipe's original descriptors are closed by it.
    if (full_pipe >= 0) dup2(full_pipe, 1);
    if (o.close_stdin_stdout) {
        close(0);
        close(1);
    }
    struct rlimit no_core = {0, 0};
    setrlimit(RLIMIT_CORE, &no_core);  // crash signals must leave no core files behind
    if (o.file_size_limit > 0) {
        struct rlimit limit = {static_cast<rlim_t>(o.file_size_limit), static_cast<rlim_t>(o.file_size_limit)};
        setrlimit(RLIMIT_FSIZE, &limit);
    }
    if (!o.cwd.empty() && chdir(o.cwd.c_str()) != 0) _exit(126);
    // The wrapper comes first, then the built program unless a command takes its place, then the
    // command's words. execve searches no PATH, so the first word must be a path.
    std::vector<std::string> args = o.wrapper;
    if (o.command.empty()) args.push_back(LEAFTURN_BINARY);
    args.insert(args.end(), o.command.begin(), o.command.end());
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    execve(argv[0], argv.data(), envp.data());
    _exit(127);
}

}  // namespace

pty_session::pty_session(const pty_options& o) : rows_(o.rows), cols_(o.cols) {
    // Unlinked at once: a run that is killed leaves no file behind.
    char path[] = "/tmp/leafturn-stderr-XXXXXX";
    stderr_fd_ = mkostemp(path, O_CLOEXEC);
    if (stderr_fd_ >= 0) unlink(path);
    vt_ = vterm_new(rows_, cols_);
    vterm_set_utf8(vt_, 1);
    vts_ = vterm_obtain_screen(vt_);
    // Both callbacks are given addresses inside this object, so a session must stay where it was
    // constructed.
    vterm_screen_set_callbacks(vts_, &screen_callbacks, this);
    vterm_screen_enable_altscreen(vts_, 1);
    vterm_screen_reset(vts_, 1);
    // Registered before the terminal exists: the address of master_ is passed, so the callback
    // finds the descriptor that forkpty stores there later.
    vterm_output_set_callback(vt_, output_to_master, &master_);

    // A pipe that is full before the program starts; its read end stays
    // here, never read.
    int full_pipe[2] = {-1, -1};
    if (o.stdout_full_pipe && pipe2(full_pipe, O_CLOEXEC) == 0) {
        // Non-blocking only while filling, so that the write to the full pipe fails and ends the
        // loop. The flag belongs to the open pipe, which the child shares, and must be cleared
        // before the fork for the program's own writes to block.
        fcntl(full_pipe[1], F_SETFL, O_NONBLOCK);
        char block[4096] = {};
        while (write(full_pipe[1], block, sizeof block) > 0) {
        }
        fcntl(full_pipe[1], F_SETFL, 0);
        unread_pipe_ = full_pipe[0];
    }
    if (o.no_terminal) {
        pid_ = fork();
        if (pid_ == 0) {
            setsid();  // a new session without a controlling terminal
            int null = open("/dev/null", O_RDWR);
            dup2(null, 0);
            dup2(null, 1);
            exec_program(o, stderr_fd_, full_pipe[1]);
        }
        return;
    }
    struct winsize ws = {static_cast<unsigned short>(rows_), static_cast<unsigned short>(cols_), 0, 0};
    // The size is set as the terminal is made, so the program finds it right from its first query
    // and needs no resize signal.
    pid_ = forkpty(&master_, nullptr, nullptr, &ws);
    if (pid_ == 0) {
        if (o.output_modes != 0) {
            struct termios t;
            tcgetattr(0, &t);
            t.c_oflag |= o.output_modes;
            tcsetattr(0, TCSANOW, &t);
        }
        exec_program(o, stderr_fd_, full_pipe[1]);
    }
    if (full_pipe[1] >= 0) close(full_pipe[1]);
    // With a non-blocking master, send can turn to reading output when the program's input is full
    // instead of hanging in write.
    fcntl(master_, F_SETFL, O_NONBLOCK);
}

// A child already waited for is not signalled, since its process number may belong to another
// process by now. Otherwise it is killed and reaped, so no test leaves a running program or a
// zombie.
pty_session::~pty_session() {
    if (!exited_ && pid_ > 0) {
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
    }
    if (master_ >= 0) close(master_);
    if (unread_pipe_ >= 0) close(unread_pipe_);
    vterm_free(vt_);
    if (stderr_fd_ >= 0) close(stderr_fd_);
}

// One step of reading: waits up to ms for output and feeds it to the emulator, which may answer
// queries through output_to_master meanwhile. True means that output came; false means silence, no
// terminal or a closed one.
bool pty_session::pump(int ms) {
    if (master_ < 0) {
        usleep(static_cast<useconds_t>(ms) * 1000);
        return false;
    }
    struct pollfd p = {master_, POLLIN, 0};
    if (poll(&p, 1, ms) <= 0) return false;
    char buf[65536];
    ssize_t n = read(master_, buf, sizeof buf);
    if (n <= 0) {
        // On a closed terminal poll returns at once, so without this sleep the callers' waiting
        // loops would spin.
        usleep(static_cast<useconds_t>(ms) * 1000);  // the other side is gone
        return false;
    }
    raw_.append(buf, static_cast<size_t>(n));
    last_output_us_ = now_us();
    vterm_input_write(vt_, buf, static_cast<size_t>(n));
    return true;
}

// Sends all the bytes, in parts if need be, but gives up without an error after five seconds.
void pty_session::send(const std::string& bytes) {
    size_t done = 0;
    long deadline = now_ms() + 5000;
    while (done < bytes.size() && now_ms() < deadline) {
        ssize_t n = write(master_, bytes.data() + done, bytes.size() - done);
        if (n > 0) done += static_cast<size_t>(n);
        else if (n < 0 && errno == EIO) break;  // the program has gone
        else pump(5);  // the program is busy; take its output meanwhile
    }
}

// Unlike the fixed strings in keys, the emulator chooses the bytes here by the modes the program
// has set, such as application cursor keys. "f10" becomes function key 10, while a name like "p"
// is typed as characters.
void pty_session::send_key(const std::string& name) {
    static const struct {
        const char* name;
        VTermKey key;
    } table[] = {{"up", VTERM_KEY_UP},         {"down", VTERM_KEY_DOWN},   {"left", VTERM_KEY_LEFT},
                 {"right", VTERM_KEY_RIGHT},   {"home", VTERM_KEY_HOME},   {"end", VTERM_KEY_END},
                 {"pgup", VTERM_KEY_PAGEUP},   {"pgdn", VTERM_KEY_PAGEDOWN}, {"esc", VTERM_KEY_ESCAPE},
                 {"enter", VTERM_KEY_ENTER}};
    for (const auto& k : table)
        if (name == k.name) {
            vterm_keyboard_key(vt_, k.key, VTERM_MOD_NONE);  // written to us through the output callback
            return;
        }
    if (name.size() > 1 && name[0] == 'f') {
        vterm_keyboard_key(vt_, static_cast<VTermKey>(VTERM_KEY_FUNCTION(std::atoi(name.c_str() + 1))), VTERM_MOD_NONE);
        return;
    }
    for (char c : name) vterm_keyboard_unichar(vt_, static_cast<uint32_t>(static_cast<unsigned char>(c)), VTERM_MOD_NONE);
}

// A negative row_index searches the whole screen, where text running over a row's end is not found
// because of the newline between rows. The text is looked for before the deadline is checked, so
// output from the last pump still counts.
bool pty_session::wait_for(const std::string& text, int row_index, int ms) {
    long deadline = now_ms() + ms;
    while (true) {
        if (row_index >= 0 ? row(row_index).find(text) != std::string::npos : screen().find(text) != std::string::npos)
            return true;
        if (now_ms() > deadline) return false;
        pump(20);
    }
}

// Returns once no output has come for quiet_ms, or after about ten seconds if the program never
// falls silent.
void pty_session::settle(int quiet_ms) {
    long deadline = now_ms() + 10000;
    while (now_ms() < deadline && pump(quiet_ms)) {
    }
}

// Returns the exit status, 128 plus the signal number for a killed program (SIGTERM, 15, gives
// 143), or -1 if it still runs, after which it can be called again. Output is read while waiting,
// since a program blocked on a full terminal could not end.
int pty_session::wait_exit(int ms) {
    long deadline = now_ms() + ms;
    while (!exited_) {
        int status;
        pid_t r = waitpid(pid_, &status, WNOHANG);
        if (r == pid_) {
            exited_ = true;
            status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            break;
        }
        if (now_ms() > deadline) return -1;
        pump(10);
    }
    // The last output, such as the sequences that restore the terminal, may still be unread when
    // the process has ended.
    settle(50);
    return status_;
}

// Like wait_exit, but sleeps instead of pumping, so the output stays unread and the program must
// end without a reader.
int pty_session::wait_exit_unread(int ms) {
    long deadline = now_ms() + ms;
    while (!exited_) {
        int status;
        if (waitpid(pid_, &status, WNOHANG) == pid_) {
            exited_ = true;
            status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            break;
        }
        if (now_ms() > deadline) return -1;
        usleep(10000);
    }
    return status_;
}

bool pty_session::wait_stopped(int ms) {
    long deadline = now_ms() + ms;
    while (now_ms() <= deadline) {
        int status;
        // WUNTRACED reports a stopped child as well. Stopping does not reap it, so wait_exit still
        // works once it has been continued.
        if (waitpid(pid_, &status, WNOHANG | WUNTRACED) == pid_ && WIFSTOPPED(status)) {
            settle(50);
            return true;
        }
        pump(10);
    }
    return false;
}

// Feeds the emulator as if the program had printed the bytes. They do not enter raw_, so
// cursor_visible does not see them.
void pty_session::inject(const std::string& bytes) { vterm_input_write(vt_, bytes.data(), bytes.size()); }

void pty_session::set_modes(const struct termios& modes) { tcsetattr(master_, TCSANOW, &modes); }

// The cell's first character as UTF-8, with an empty cell read as a space; combining marks are
// left out. The three forms reach up to U+FFFF: "┌", U+250C, becomes the bytes E2 94 8C.
std::string pty_session::cell(int col, int r) const {
    VTermScreenCell c;
    vterm_screen_get_cell(vts_, VTermPos{r, col}, &c);
    uint32_t ch = c.chars[0] == 0 ? ' ' : c.chars[0];
    std::string text;
    if (ch < 0x80) {
        text += static_cast<char>(ch);
    } else if (ch < 0x800) {
        text += static_cast<char>(0xC0 | (ch >> 6));
        text += static_cast<char>(0x80 | (ch & 0x3F));
    } else {
        text += static_cast<char>(0xE0 | (ch >> 12));
        text += static_cast<char>(0x80 | ((ch >> 6) & 0x3F));
        text += static_cast<char>(0x80 | (ch & 0x3F));
    }
    return text;
}

// A position found in this string is a column only while the cells before it are ASCII, as a frame
// character takes three bytes.
std::string pty_session::row(int r) const {
    std::string text;
    for (int c = 0; c < cols_; ++c) text += cell(c, r);
    return text;
}

std::string pty_session::screen() const {
    std::string all;
    for (int r = 0; r < rows_; ++r) all += row(r) + "\n";
    return all;
}

// Colours are given as palette indexes, with -1 for the terminal's default and -2 for a direct RGB
// colour. The default is tested first because a default colour also carries an indexed or RGB
// type.
cell_colour pty_session::colour(int col, int r) const {
    VTermScreenCell cell;
    vterm_screen_get_cell(vts_, VTermPos{r, col}, &cell);
    auto index = [](const VTermColor& c, bool fg) {
        if (fg ? VTERM_COLOR_IS_DEFAULT_FG(&c) : VTERM_COLOR_IS_DEFAULT_BG(&c)) return -1;
        return VTERM_COLOR_IS_INDEXED(&c) ? static_cast<int>(c.indexed.idx) : -2;
    };
    return {index(cell.fg, true), index(cell.bg, false), cell.attrs.bold != 0, cell.attrs.reverse != 0};
}

struct termios pty_session::modes() const {
    struct termios t;
    // If the modes cannot be read, every flag is off, so a check for restored modes fails rather
    // than passing on stray memory.
    memset(&t, 0, sizeof t);
    tcgetattr(master_, &t);
    return t;
}

void pty_session::resize(int rows, int cols) {
    rows_ = rows;
    cols_ = cols;
    // The emulator takes the new size before the kernel tells the program, so the redraw that
    // follows lands on a screen of the right size.
    vterm_set_size(vt_, rows, cols);
    struct winsize ws = {static_cast<unsigned short>(rows), static_cast<unsigned short>(cols), 0, 0};
    ioctl(master_, TIOCSWINSZ, &ws);
}

bool pty_session::cursor_visible() const {
    // The later of the two sequences decides; with no hide sequence in the whole output the cursor
    // counts as shown.
    size_t shown = raw_.rfind("\033[?25h"), hidden = raw_.rfind("\033[?25l");
    if (hidden == std::string::npos) return true;
    return shown != std::string::npos && shown > hidden;
}

void pty_session::signal(int sig) { kill(pid_, sig); }

std::string pty_session::stderr_text() const {
    std::string text;
    char buf[4096];
    ssize_t n;
    // The program inherited this open file and shares its offset. pread leaves that offset alone,
    // so reading while the program runs does not move where it writes next.
    for (off_t at = 0; stderr_fd_ >= 0 && (n = pread(stderr_fd_, buf, sizeof buf, at)) > 0; at += n)
        text.append(buf, static_cast<size_t>(n));
    return text;
}

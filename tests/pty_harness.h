// Runs the built program on a pseudo-terminal of a chosen size and reads its
// screen back through a terminal emulator: characters, colours, the cursor,
// the screen modes, the exit status and the terminal modes it leaves.
#pragma once

#include <string>
#include <sys/types.h>
#include <termios.h>
#include <vector>

struct pty_options {
    int rows = 25, cols = 80;
    std::vector<std::string> env;  // "NAME=value" added to a small clean environment
    bool no_terminal = false;      // start it with no controlling terminal at all
    std::string stdout_file;       // standard output into this file when set
    bool stdout_broken = false;    // standard output a pipe that nobody reads any more
    std::string cwd;               // working directory when set
    std::vector<std::string> wrapper;  // a program to run it under, with its arguments
    std::vector<std::string> command;  // another program to run instead, with its arguments
    bool close_stdin_stdout = false;   // start it with descriptors 0 and 1 closed
    bool stdout_full_pipe = false;     // standard output a pipe that is full and never read
    long file_size_limit = 0;          // RLIMIT_FSIZE in bytes when set
    tcflag_t output_modes = 0;         // output modes set on the terminal before the start
};

struct cell_colour {
    int fg, bg;  // palette index, or -1 for the default colour
    bool bold, reverse;
};

class pty_session {
public:
    explicit pty_session(const pty_options& options = {});
    ~pty_session();

    void send(const std::string& bytes);
    // A key as this terminal sends it now, in whatever cursor-key mode the
    // program has chosen: one of the key names below.
    void send_key(const std::string& name);
    // Reads output until the screen holds text at row (from 0), or the
    // deadline passes; true when it did.
    bool wait_for(const std::string& text, int row = -1, int ms = 5000);
    // Reads output until none arrives for quiet_ms.
    void settle(int quiet_ms = 150);
    // Waits for the program to end; its exit status, 128 + signal for a
    // signal, or -1 on timeout.
    int wait_exit(int ms = 5000);
    // The same without reading its output, as a terminal that has stopped
    // reading would.
    int wait_exit_unread(int ms);
    // Waits until the program is stopped by a signal; true when it is.
    bool wait_stopped(int ms = 5000);
    // Text on the screen as another program (a shell) would write it.
    void inject(const std::string& bytes);
    // Sets the terminal's modes, as a shell does when it takes the terminal.
    void set_modes(const struct termios& modes);

    std::string row(int r) const;
    std::string screen() const;
    cell_colour colour(int col, int row) const;
    // As a real terminal keeps it: the last DECTCEM sent wins (this
    // libvterm also restores it with a saved cursor, which terminals do not).
    bool cursor_visible() const;
    bool alt_screen() const { return alt_screen_; }
    // The terminal's modes now (after the program has ended, what it left).
    struct termios modes() const;
    void resize(int rows, int cols);
    void signal(int sig);
    pid_t pid() const { return pid_; }
    const std::string& output() const { return raw_; }
    // When the last output byte arrived, in microseconds of the steady clock.
    long last_output_us() const { return last_output_us_; }
    // One cell's character as UTF-8.
    std::string cell(int col, int row) const;
    std::string stderr_text() const;

private:
    bool pump(int ms);
    int master_ = -1;
    int unread_pipe_ = -1;  // the read end of a full standard output
    pid_t pid_ = -1;
    int status_ = -1;
    bool exited_ = false;
    int rows_, cols_;
    struct VTerm* vt_ = nullptr;
    struct VTermScreen* vts_ = nullptr;
    std::string raw_;
    long last_output_us_ = 0;
    int stderr_fd_ = -1;  // the program's standard error, a file already unlinked
    bool alt_screen_ = false;
    friend int harness_settermprop(int, void*, void*);
};


// Milliseconds and microseconds of the steady clock.
long now_ms();
long now_us();

// Key bytes as a terminal in normal cursor mode sends them.
namespace keys {
extern const std::string UP, DOWN, LEFT, RIGHT, HOME, END, PGUP, PGDN, F1, F10, F11, F12, INS, DEL, ESC, ENTER;
}

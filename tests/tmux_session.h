// The built program inside tmux, a terminal emulator users have: started
// detached at a chosen size, typed to with send-keys, read back with
// capture-pane (line-drawing cells decoded to Unicode).
#pragma once

#include <string>
#include <vector>

class tmux_session {
public:
    // env: "NAME=value" for the program, which runs with exactly these.
    tmux_session(int rows, int cols, const std::vector<std::string>& env);
    ~tmux_session();
    // tmux key names ("Escape", "F1", "Down") or literal text with literal.
    void send_keys(const std::vector<std::string>& keys, bool literal = false);
    // Waits until row holds text, at most ms; true when it does.
    bool wait_for(const std::string& text, int row, int ms = 5000);
    std::vector<std::string> rows();
    // Each row's backgrounds, cell by cell: a palette index, or -1 for the
    // default colour. tmux leaves out the cells erased at a row's end.
    std::vector<std::vector<int>> backgrounds();
    // The program's exit status once it has ended, or -1 while it runs.
    int exit_status();
    // The program's process id.
    int pid();
    int wait_exit(int ms = 5000);

    // The rows tmux shows once bytes are written to a terminal of that size
    // as they are, no newline translated.
    static std::vector<std::string> rows_shown(int rows, int cols, const std::string& bytes);

private:
    tmux_session() = default;
    std::string tmux(const std::string& arguments);
    std::string socket_;
};

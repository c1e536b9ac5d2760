// tmux driven through its command line, on a socket of its own per session.
#include "tmux_session.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <unistd.h>

namespace {

// Wraps a string in single quotes for the shell. An embedded quote closes the string, adds an
// escaped quote and opens it again, so it's becomes 'it'\''s'.
std::string quoted(const std::string& s) {
    std::string q = "'";
    for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

// The steady clock keeps the deadlines below right even if the system time is changed during a
// wait.
long now_ms() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// A line-drawing letter (vt100 set) as Unicode.
std::string line_drawing(char c) {
    switch (c) {
    case 'q': return "─";
    case 'x': return "│";
    case 'l': return "┌";
    case 'k': return "┐";
    case 'm': return "└";
    case 'j': return "┘";
    case 'a': return "▒";
    default: return std::string(1, c);
    }
}

}  // namespace

tmux_session::tmux_session(int rows, int cols, const std::vector<std::string>& env) {
    static int count = 0;
    socket_ = "leafturn-test-" + std::to_string(getpid()) + "-" + std::to_string(++count);
    // env -i clears the inherited environment, so the program sees only the variables in env. Each
    // part is quoted here and the whole command once more below, because two shells read it: the
    // one popen starts and the one tmux starts.
    std::string command = "env -i";
    for (const auto& e : env) command.append(" ").append(quoted(e));
    command.append(" ").append(quoted(LEAFTURN_BINARY));
    // tmux itself in UTF-8, whatever the program is given.
    tmux("-f /dev/null new-session -d -x " + std::to_string(cols) + " -y " + std::to_string(rows) + " -s t " +
         quoted(command));
    // Keeps the pane after the program ends, so that its last picture and its exit status can
    // still be read.
    tmux("set-option -t t remain-on-exit on");
}

tmux_session::~tmux_session() { tmux("kill-server"); }

std::vector<std::string> tmux_session::rows_shown(int rows, int cols, const std::string& bytes) {
    static int count = 0;
    char name[] = "/tmp/leafturn-bytes-XXXXXX";
    int fd = mkstemp(name);
    if (fd < 0) return {};
    // A short write counts as a failure too, and the caller gets an empty list.
    bool written = write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
    close(fd);
    if (!written) {
        unlink(name);
        return {};
    }
    tmux_session s;
    // Must be set before the first tmux() call, which puts it into the command line. The
    // destructor uses the same name to stop this server.
    s.socket_ = "leafturn-bytes-" + std::to_string(getpid()) + "-" + std::to_string(++count);
    std::string done = std::string(name) + ".done";
    // With -opost the terminal driver passes the bytes on as they are, without turning "\n" into
    // "\r\n". The done file tells that cat has finished, and the sleep keeps the pane alive for
    // the capture.
    std::string command = "stty -opost; cat " + std::string(name) + "; touch " + done + "; exec sleep 30";
    s.tmux("-f /dev/null new-session -d -x " + std::to_string(cols) + " -y " + std::to_string(rows) + " -s t " +
           quoted(command));
    long deadline = now_ms() + 5000;
    while (access(done.c_str(), F_OK) != 0 && now_ms() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    std::this_thread::sleep_for(std::chrono::milliseconds(50));  // tmux shows what it read a moment later
    std::vector<std::string> shown = s.rows();
    unlink(name);
    unlink(done.c_str());
    return shown;
}

// The arguments pass through a shell, so callers quote whatever must stay one word. Error text is
// dropped, and a failed command shows only as empty output.
std::string tmux_session::tmux(const std::string& arguments) {
    std::string line = "LANG=C.UTF-8 tmux -u -L " + socket_ + " " + arguments + " 2>/dev/null";
    std::string out;
    FILE* p = popen(line.c_str(), "r");
    if (p == nullptr) return out;
    char buffer[4096];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, p)) > 0) out.append(buffer, n);
    pclose(p);
    return out;
}

// With literal set, tmux sends the text character by character; without it, a word such as Enter
// is taken as the name of a key.
void tmux_session::send_keys(const std::vector<std::string>& keys, bool literal) {
    std::string arguments = std::string("send-keys -t t") + (literal ? " -l" : "");
    for (const auto& k : keys) arguments += " " + quoted(k);
    tmux(arguments);
}

std::vector<std::string> tmux_session::rows() {
    std::string raw = tmux("capture-pane -e -p -t t");
    std::vector<std::string> rows(1);
    bool shifted = false;  // SO .. SI: the line-drawing set
    for (size_t i = 0; i < raw.size(); ++i) {
        char c = raw[i];
        if (c == '\033') {  // colours and the like: skipped
            size_t end = raw.find_first_of("mABCDHJKl", i + 1);
            // Stops on the sequence's final letter, which the loop's ++i then steps over. An
            // unfinished sequence ends the scan.
            i = end == std::string::npos ? raw.size() : end;
        } else if (c == '\016') {
            shifted = true;
        } else if (c == '\017') {
            shifted = false;
        } else if (c == '\n') {
            // The newline after the last row opens one more, empty entry.
            rows.emplace_back();
        } else {
            rows.back() += shifted ? line_drawing(c) : std::string(1, c);
        }
    }
    // tmux keeps written blanks at a row's end and trims erased ones; both
    // look the same.
    for (auto& row : rows) row.erase(row.find_last_not_of(' ') + 1);
    return rows;
}

// One number per character: -1 for the default background, 0 to 15 or a higher palette index, -2
// for a direct colour. The colour in force carries over from row to row until a sequence changes
// it.
std::vector<std::vector<int>> tmux_session::backgrounds() {
    // Trailing spaces kept: tmux trims them whatever their colour.
    std::string raw = tmux("capture-pane -e -p -N -t t");
    std::vector<std::vector<int>> rows(1);
    int bg = -1;
    for (size_t i = 0; i < raw.size(); ++i) {
        unsigned char c = static_cast<unsigned char>(raw[i]);
        if (c == '\033' && i + 1 < raw.size() && raw[i + 1] == '[') {
            size_t end = raw.find_first_of("mABCDHJKl", i + 2);
            if (end == std::string::npos) break;
            if (raw[end] == 'm') {
                std::vector<int> p;
                for (size_t j = i + 2; j <= end; ++j) {
                    size_t stop = raw.find_first_of(";:m", j);
                    // An empty parameter reads as 0, so a bare "ESC [ m" counts as a reset.
                    p.push_back(std::atoi(raw.substr(j, stop - j).c_str()));
                    j = stop;
                }
                for (size_t k = 0; k < p.size(); ++k) {
                    if (p[k] == 0 || p[k] == 49) bg = -1;
                    else if (p[k] >= 40 && p[k] <= 47) bg = p[k] - 40;
                    else if (p[k] >= 100 && p[k] <= 107) bg = p[k] - 100 + 8;
                    else if ((p[k] == 38 || p[k] == 48) && k + 1 < p.size()) {
                        int skip = p[k + 1] == 5 ? 2 : 4;  // an indexed colour, or red, green and blue
                        if (p[k] == 48) bg = p[k + 1] == 5 && k + 2 < p.size() ? p[k + 2] : -2;
                        // Steps over the colour's own parameters, which would otherwise be read as
                        // codes: in 38;5;44 the 44 would set background 4. For 48;5;6, bg becomes
                        // 6 and k moves on by 2.
                        k += static_cast<size_t>(skip);
                    }
                }
            }
            i = end;
        } else if (c == '\n') {
            rows.emplace_back();
        } else if (c >= 0x20 && (c & 0xC0) != 0x80) {  // a character's first byte: a cell
            rows.back().push_back(bg);
        }
    }
    return rows;
}

bool tmux_session::wait_for(const std::string& text, int row, int ms) {
    long deadline = now_ms() + ms;
    for (;;) {
        std::vector<std::string> r = rows();
        // A row not captured yet counts as no match, and the wait goes on.
        if (row < static_cast<int>(r.size()) && r[row].find(text) != std::string::npos) return true;
        if (now_ms() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
    }
}

int tmux_session::exit_status() {
    std::string dead = tmux("display-message -p -t t '#{pane_dead} #{pane_dead_status}'");
    // Yields -1 while the program runs or when tmux gives no answer; "1 0" means ended with status
    // 0.
    if (dead.rfind("1 ", 0) != 0) return -1;
    return std::atoi(dead.c_str() + 2);
}

int tmux_session::pid() { return std::atoi(tmux("display-message -p -t t '#{pane_pid}'").c_str()); }

// Returns -1 if the program is still running at the deadline.
int tmux_session::wait_exit(int ms) {
    long deadline = now_ms() + ms;
    int status;
    while ((status = exit_status()) < 0 && now_ms() < deadline) std::this_thread::sleep_for(std::chrono::milliseconds(30));
    return status;
}

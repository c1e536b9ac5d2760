// The wide comparison: every topic, five terminal types, five sizes, every
// key, in bytes per press and in time from the key to the last byte, against
// less on the program's own export (arrow keys, and its one-byte keys) and
// against a text box drawn through the curses screen optimizer.
#include "matrix.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <string>
#include <unistd.h>
#include <vector>

#include "pty_harness.h"

namespace {

constexpr int QUIET_MS = 12;  // no output for this long: the program has answered the key
constexpr int ESC_WAIT_MS = 80;  // a lone ESC counts only after the programs' escape delays

struct topic_lines {
    int first;  // line of the export (from 1) where its text starts
    int count;  // lines of text
};

// Each topic's text in the export: two lines below its heading, up to the
// two blank lines before the next heading.
std::vector<topic_lines> topics_of(const std::string& file) {
    std::ifstream in(file, std::ios::binary);
    std::vector<int> headings;
    int total = 0;
    std::string line;
    for (int n = 1; std::getline(in, line); ++n) {
        total = n;
        if (line.rfind("   :: ", 0) == 0) headings.push_back(n);
    }
    std::vector<topic_lines> topics;
    for (size_t i = 0; i < headings.size(); ++i) {
        int end = i + 1 < headings.size() ? headings[i + 1] - 2 : total;
        topics.push_back({headings[i] + 2, end - (headings[i] + 2)});
    }
    return topics;
}

struct action_figures {
    long bytes = 0;
    int presses = 0;
    std::vector<long> micros;
};

struct run_figures {
    long first_bytes = 0, first_us = 0;
    std::map<std::string, action_figures> actions;
};

// The longest delay the terminal's description asks for after a string
// (flash aside, which no run uses), in milliseconds. A program that honours
// it pauses mid-answer for that long; the quiet that ends an answer must be
// longer, or the rest of the answer is counted for the next key.
int longest_padding_ms(const std::string& term) {
    std::string command = "infocmp -1 '" + term + "' 2>/dev/null";
    FILE* in = popen(command.c_str(), "r");
    if (!in) return 0;
    int longest = 0;
    char line[1024];
    while (fgets(line, sizeof line, in)) {
        if (strstr(line, "flash=")) continue;
        for (const char* p = strstr(line, "$<"); p; p = strstr(p + 2, "$<"))
            longest = std::max(longest, atoi(p + 2));
    }
    pclose(in);
    return longest;
}

// One action: bytes (typed one after the other) and what came back.
void act(pty_session& s, run_figures& f, const std::string& name, const std::string& bytes, bool is_key_name,
         int quiet_ms) {
    size_t before = s.output().size();
    long t0 = now_us();
    if (is_key_name) s.send_key(bytes);
    else s.send(bytes);
    s.settle(std::max(quiet_ms, is_key_name && bytes == "esc" ? ESC_WAIT_MS : 0));
    long got = static_cast<long>(s.output().size() - before);
    action_figures& a = f.actions[name];
    a.bytes += got;
    ++a.presses;
    if (got > 0) a.micros.push_back(s.last_output_us() - t0);
}

run_figures start(pty_session& s, long t0) {
    run_figures f;
    s.settle(300);
    f.first_bytes = static_cast<long>(s.output().size());
    f.first_us = s.last_output_us() - t0;
    return f;
}

struct cell_setup {
    std::string term;
    int quiet_ms;  // QUIET_MS past the terminal's longest padding
    int rows, cols;
    std::string scratch, text;
    std::vector<topic_lines> topics;
};

pty_options options(const cell_setup& c) {
    pty_options o;
    o.rows = c.rows;
    o.cols = c.cols;
    o.cwd = c.scratch;
    o.env = {"TERM=" + c.term, "LEAFTURN_PRINTER=/dev/null"};
    return o;
}

int pages(int lines, int page) { return lines <= page ? 1 : (lines + page - 1) / page; }

run_figures run_ours(const cell_setup& c) {
    long t0 = now_us();
    pty_session s(options(c));
    run_figures f = start(s, t0);
    int page = c.rows - 5;
    for (size_t t = 0; t < c.topics.size(); ++t) {
        int lines = c.topics[t].count, n = pages(lines, page);
        for (int i = 0; i < lines; ++i) act(s, f, "Down", "down", true, c.quiet_ms);
        for (int i = 0; i < lines; ++i) act(s, f, "Up", "up", true, c.quiet_ms);
        for (int i = 0; i < n; ++i) act(s, f, "PgDn", "pgdn", true, c.quiet_ms);
        for (int i = 0; i < n; ++i) act(s, f, "PgUp", "pgup", true, c.quiet_ms);
        act(s, f, "End", "end", true, c.quiet_ms);
        act(s, f, "Home", "home", true, c.quiet_ms);
        if (t + 1 < c.topics.size()) act(s, f, "Right", "right", true, c.quiet_ms);
    }
    for (size_t t = 1; t < c.topics.size(); ++t) act(s, f, "Left", "left", true, c.quiet_ms);
    act(s, f, "open the list", "f10", true, c.quiet_ms);
    act(s, f, "close the list", "esc", true, c.quiet_ms);
    s.send_key("esc");
    s.wait_exit();
    return f;
}

// less on the export, from the first topic's first line, with the same
// presses; Home, End, Right and Left jump by line number, as "123g".
run_figures run_less(const cell_setup& c, bool one_byte_keys) {
    pty_options o = options(c);
    o.command = {"/usr/bin/less", std::string("+") + std::to_string(c.topics[0].first), c.text};
    long t0 = now_us();
    pty_session s(o);
    run_figures f = start(s, t0);
    int page = c.rows - 5;
    auto key = [&](const std::string& name, const std::string& arrow, const std::string& letter) {
        if (one_byte_keys) act(s, f, name, letter, false, c.quiet_ms);
        else act(s, f, name, arrow, true, c.quiet_ms);
    };
    auto jump = [&](const std::string& name, int line) { act(s, f, name, std::to_string(line) + "g", false, c.quiet_ms); };
    for (size_t t = 0; t < c.topics.size(); ++t) {
        const topic_lines& topic = c.topics[t];
        int n = pages(topic.count, page);
        for (int i = 0; i < topic.count; ++i) key("Down", "down", "j");
        for (int i = 0; i < topic.count; ++i) key("Up", "up", "k");
        for (int i = 0; i < n; ++i) key("PgDn", "pgdn", "f");
        for (int i = 0; i < n; ++i) key("PgUp", "pgup", "b");
        // The line the program's End shows first: its page is four rows
        // shorter than less's.
        jump("End", topic.first + std::max(0, topic.count - page));
        jump("Home", topic.first);
        if (t + 1 < c.topics.size()) jump("Right", c.topics[t + 1].first);
    }
    for (size_t t = c.topics.size() - 1; t >= 1; --t) jump("Left", c.topics[t - 1].first);
    s.send("q");
    s.wait_exit();
    return f;
}

// A text box of the export drawn through the curses screen optimizer: the
// keys that scroll it (it has no topics to jump between).
run_figures run_text_box(const cell_setup& c) {
    pty_options o = options(c);
    o.command = {"/usr/bin/dialog", "--textbox", c.text, std::to_string(c.rows), std::to_string(c.cols)};
    long t0 = now_us();
    pty_session s(o);
    run_figures f = start(s, t0);
    int page = c.rows - 5;
    for (const topic_lines& topic : c.topics) {
        int n = pages(topic.count, page);
        for (int i = 0; i < topic.count; ++i) act(s, f, "Down", "down", true, c.quiet_ms);
        for (int i = 0; i < topic.count; ++i) act(s, f, "Up", "up", true, c.quiet_ms);
        for (int i = 0; i < n; ++i) act(s, f, "PgDn", "pgdn", true, c.quiet_ms);
        for (int i = 0; i < n; ++i) act(s, f, "PgUp", "pgup", true, c.quiet_ms);
        act(s, f, "End", "end", true, c.quiet_ms);
        act(s, f, "Home", "home", true, c.quiet_ms);
    }
    s.send_key("esc");
    s.wait_exit();
    return f;
}

long median(std::vector<long> v) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

double per_press(const run_figures& f, const std::string& action) {
    auto it = f.actions.find(action);
    return it == f.actions.end() || it->second.presses == 0 ? -1 : double(it->second.bytes) / it->second.presses;
}

// Key to last byte over the presses of the given actions, median.
long key_time(const run_figures& f, const std::vector<std::string>& actions) {
    std::vector<long> all;
    for (const auto& a : actions) {
        auto it = f.actions.find(a);
        if (it != f.actions.end()) all.insert(all.end(), it->second.micros.begin(), it->second.micros.end());
    }
    return median(all);
}

const std::vector<std::string> KEYS = {"Down", "Up", "PgDn", "PgUp", "Home", "End", "Right", "Left"};

std::string ratio_text(double ours, double theirs) {
    if (ours < 0 || theirs <= 0) return "     -";
    char text[16];
    snprintf(text, sizeof text, "%6.2f", ours / theirs);
    return text;
}

}  // namespace

bool bench_matrix(const std::string& text, const std::string& scratch, const std::string& term_filter,
                  const std::string& size_filter) {
    const std::vector<std::string> terms = {"xterm-256color", "screen-256color", "tmux-256color", "linux", "vt100"};
    const std::vector<std::pair<int, int>> sizes = {{25, 40}, {25, 80}, {50, 80}, {43, 132}, {127, 127}};
    bool text_box = access("/usr/bin/dialog", X_OK) == 0;
    std::vector<topic_lines> topics = topics_of(text);
    std::vector<std::string> over;
    printf("\nEvery topic (%zu), every key: leafturn's bytes per press (mean over the presses), its key-to-last-byte\n"
           "time (median) and its start, as ratios to less with arrow keys, to less with its one-byte keys\n"
           "(j k f b) and to a text box drawn through curses%s, one row each.\n",
           topics.size(), text_box ? "" : " (not installed)");
    printf("less echoes an arrow key's sequence in its prompt; its one-byte keys do not. Home, End, Right and Left\n");
    printf("are line-number jumps in less (\"123g\"); the text box has no topics to jump between.\n");
    printf("%-16s %-8s", "terminal", "size");
    for (const auto& k : KEYS) printf(" %6s", k.c_str());
    printf(" %6s %6s %6s\n", "first", "time", "start");
    for (const auto& term : terms) {
        int quiet_ms = QUIET_MS + longest_padding_ms(term);
        for (auto [rows, cols] : sizes) {
            std::string size = std::to_string(cols) + "x" + std::to_string(rows);
            if (term.find(term_filter) == std::string::npos || size.find(size_filter) == std::string::npos) continue;
            cell_setup c{term, quiet_ms, rows, cols, scratch, text, topics};
            run_figures ours = run_ours(c), less = run_less(c, false), letters = run_less(c, true);
            run_figures box = text_box ? run_text_box(c) : run_figures{};
            auto check = [&](const std::string& what, double a, double b) {
                if (a >= 0 && b > 0 && a / b > 1.0) {
                    char line[160];
                    snprintf(line, sizeof line, "%-16s %-8s %-34s %9.1f %9.1f %6.2f", term.c_str(), size.c_str(),
                             what.c_str(), a, b, a / b);
                    over.push_back(line);
                }
            };
            for (const auto* against : {&less, &letters, &box}) {
                if (against == &box && !text_box) continue;
                const char* name = against == &less ? "less" : against == &letters ? "less j k" : "text box";
                printf("%-16s %-8s", against == &less ? term.c_str() : "", against == &less ? size.c_str() : name);
                for (const auto& k : KEYS) {
                    double a = per_press(ours, k), b = per_press(*against, k);
                    printf(" %s", ratio_text(a, b).c_str());
                    check(std::string("bytes ") + k + " vs " + name, a, b);
                }
                double first_a = double(ours.first_bytes), first_b = double(against->first_bytes);
                double time_a = double(key_time(ours, KEYS)), time_b = double(key_time(*against, KEYS));
                double start_a = double(ours.first_us), start_b = double(against->first_us);
                printf(" %s %s %s\n", ratio_text(first_a, first_b).c_str(), ratio_text(time_a, time_b).c_str(),
                       ratio_text(start_a, start_b).c_str());
                check(std::string("bytes first screen vs ") + name, first_a, first_b);
                check(std::string("key to last byte (us) vs ") + name, time_a, time_b);
                check(std::string("start to first screen (us) vs ") + name, start_a, start_b);
            }
            printf("%-16s %-8s list open %.0f, close %.0f bytes\n", "", "leafturn", per_press(ours, "open the list"),
                   per_press(ours, "close the list"));
            fflush(stdout);
        }
    }
    printf("\nCells over 1.0 (leafturn, reference, ratio):\n");
    for (const auto& line : over) printf("  %s\n", line.c_str());
    if (over.empty()) printf("  none\n");
    return over.empty();
}

// Screen traffic, latency, start-up time and memory of the program against
// less on the same text, in pseudo-terminals of the same size, side by side
// in one run. Prints a table and exits 1 when a goal is missed.
//
//   bench [RUNS]                   (20 runs by default), then the wide matrix
//   bench RUNS focused               without the matrix
//   bench RUNS matrix [TERM] [SIZE]  the matrix only, or the cells that match
#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "matrix.h"
#include "pictures.h"
#include "pty_harness.h"

namespace {

constexpr int QUIET_MS = 120;  // no output for this long: the screen is done
// The focused part's terminal, xterm-256color: it erases in colour, inserts and deletes characters.
constexpr terminal_abilities XTERM{.bce = true, .ich_dch = true};
constexpr terminal_strings XTERM_STRINGS{.hpa = true, .ech = true, .erase_in_colour = true, .intensity_off = true};

struct sample {
    long bytes;
    long micros;  // from the key (or the start) to the last byte
};

struct program_run {
    sample first;
    std::map<std::string, sample> actions;
    long peak_kb;
};

// The shortest SGR that sets a cell's look from scratch.
size_t sgr_bytes(const cell_colour& c) {
    std::string params = "0";
    if (c.fg >= 0) params += c.fg < 16 ? ";30" : ";38;5;" + std::to_string(c.fg);
    if (c.bg >= 0) params += c.bg < 16 ? ";40" : ";48;5;" + std::to_string(c.bg);
    if (c.bold) params += ";1";
    if (c.reverse) params += ";7";
    return 3 + params.size();
}

// A cell-by-cell estimate of what turns picture a into b: the UTF-8 of every
// changed cell, one attribute change per run of equal attributes and one
// cursor move per run of changed cells. It is no lower bound: erases and
// scrolls cost less than the cells they change.
long estimate(const picture& a, const picture& b, int cols) {
    long bytes = 0;
    bool in_run = false;
    const cell_colour* look = nullptr;
    for (size_t i = 0; i < b.text.size(); ++i) {
        bool changed = a.text[i] != b.text[i] || !same(a.colour[i], b.colour[i]);
        if (!changed) {
            in_run = false;
            continue;
        }
        bytes += static_cast<long>(b.text[i].size());
        if (!in_run) {
            int row = static_cast<int>(i) / cols + 1, col = static_cast<int>(i) % cols + 1;
            bytes += static_cast<long>(std::string("\033[" + std::to_string(row) + ";" + std::to_string(col) + "H").size());
            in_run = true;
        }
        if (look == nullptr || !same(*look, b.colour[i])) {
            bytes += static_cast<long>(sgr_bytes(b.colour[i]));
            look = &b.colour[i];
        }
    }
    return bytes;
}

long peak_kb(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmHWM:", 0) == 0) return std::atol(line.c_str() + 6);
    return -1;
}

// What the program sends in answer to one action (a key, a resize, a
// signal), and how long from the action to the last byte.
template <typename Action>
sample measured(pty_session& s, Action act) {
    size_t before = s.output().size();
    long t0 = now_us();
    act();
    s.settle(QUIET_MS);
    long bytes = static_cast<long>(s.output().size() - before);
    return {bytes, bytes > 0 ? s.last_output_us() - t0 : 0};
}

sample press(pty_session& s, const std::string& key) {
    return measured(s, [&] { s.send_key(key); });
}

struct script_step {
    std::string name, key;
    int times = 1;  // pressed this often; the figure is bytes per press
    int resize_rows = 0, resize_cols = 0;  // instead of a key: the terminal takes this size
    int signal = 0;                         // instead of a key: this signal is sent
};

program_run run_once(const pty_options& o, const std::vector<std::string>& before,
                     const std::vector<script_step>& script, const std::string& quit,
                     std::map<std::string, long>* estimated, int rows, int cols) {
    program_run r;
    picture blank = empty_screen(rows, cols);
    long t0 = now_us();
    pty_session s(o);
    s.settle(QUIET_MS * 2);
    r.first = {static_cast<long>(s.output().size()), s.last_output_us() - t0};
    picture previous = snapshot(s, rows, cols);
    if (estimated != nullptr) {
        (*estimated)["first screen"] = estimate(blank, previous, cols);
        (*estimated)["bound first screen"] = lower_bound(blank, previous, rows, cols, XTERM);
        (*estimated)["search first screen"] = best_encoding(blank, previous, rows, cols, XTERM_STRINGS);
    }
    for (const auto& key : before) press(s, key);  // to the text measured on, not counted
    previous = snapshot(s, rows, cols);
    for (const auto& step : script) {
        sample total = {0, 0};
        long bound = 0, searched = 0;
        for (int i = 0; i < step.times; ++i) {
            picture before_press = estimated != nullptr ? snapshot(s, rows, cols) : picture{};
            sample one = measured(s, [&] {
                if (step.resize_rows > 0) s.resize(step.resize_rows, step.resize_cols);
                else if (step.signal != 0) s.signal(step.signal);
                else s.send_key(step.key);
            });
            total.bytes += one.bytes;
            total.micros = std::max(total.micros, one.micros);
            if (estimated != nullptr) {
                picture after_press = snapshot(s, rows, cols);
                bound += lower_bound(before_press, after_press, rows, cols, XTERM);
                searched += best_encoding(before_press, after_press, rows, cols, XTERM_STRINGS);
            }
        }
        r.actions[step.name] = {total.bytes / step.times, total.micros};
        picture now = snapshot(s, rows, cols);
        if (estimated != nullptr) {
            (*estimated)[step.name] = estimate(previous, now, cols);
            (*estimated)["bound " + step.name] = bound / step.times;  // per press
            (*estimated)["search " + step.name] = searched / step.times;
        }
        previous = now;
    }
    r.peak_kb = peak_kb(s.pid());
    s.send_key(quit);
    s.wait_exit();
    return r;
}

long median(std::vector<long> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

struct row_result {
    std::string action, against;
    double ours, theirs, ratio, goal;
    bool measured;  // both figures came out (a count or a time of none is a failed measurement)
};

std::vector<row_result> results;
bool all_met = true;

// A goal of NO_GOAL marks a figure shown for comparison only.
constexpr double NO_GOAL = 0;

void report(const std::string& action, double ours, double theirs, const std::string& against, double goal) {
    bool measured = ours >= 0 && theirs > 0;
    double ratio = measured ? ours / theirs : 0;
    results.push_back({action, against, ours, theirs, ratio, goal, measured});
    if (goal != NO_GOAL && (!measured || ratio > goal)) all_met = false;
}

// The line of the export (from 1) where the text of the topic with this
// heading begins: two lines below the heading.
int text_line(const std::string& file, const std::string& heading) {
    std::ifstream in(file, std::ios::binary);
    std::string line;
    for (int n = 1; std::getline(in, line); ++n)
        if (line.find(heading) != std::string::npos) return n + 2;
    return 1;
}

void bench_size(int rows, int runs, const std::string& text_file, const std::string& scratch) {
    const int cols = 80;
    pty_options ours;
    ours.rows = rows;
    ours.cols = cols;
    ours.cwd = scratch;
    // Both read the longest topic (88 lines, longer than either page): the
    // program steps there with Right, less starts on its first line.
    const std::vector<std::string> to_topic(8, "right");
    pty_options theirs = ours;
    theirs.command = {"/usr/bin/less", "+" + std::to_string(text_line(text_file, ":: THE NINE FLOORS OF THE INSTITUTE ::")),
                      text_file};

    // The same keys to both; the list only exists in ours.
    // A single line's length decides what one Down costs: the mean of ten.
    std::vector<script_step> common = {{"Down (mean of 10)", "down", 10}, {"Up (mean of 10)", "up", 10},
                                       {"PgDn", "pgdn"}, {"PgUp", "pgup"}, {"End", "end"}, {"Home", "home"}};
    std::vector<script_step> with_list = common;
    with_list.push_back({"open the topic list", "f10"});
    with_list.push_back({"close the topic list", "esc"});
    // Both repaint on a resize; it comes last, since it changes the size.
    const script_step resized = {"resize to 100x" + std::to_string(rows + 5), "", 1, rows + 5, 100};
    with_list.push_back(resized);
    std::vector<script_step> less_script = common;
    less_script.push_back(resized);

    std::map<std::string, std::vector<long>> our_bytes, their_bytes, our_us, their_us;
    std::vector<long> our_start, their_start, our_first, their_first, our_kb, their_kb, resized_first;
    pty_options at_new_size = ours;
    at_new_size.rows = resized.resize_rows;
    at_new_size.cols = resized.resize_cols;
    std::map<std::string, long> estimated;
    for (int i = 0; i < runs; ++i) {
        program_run a = run_once(ours, to_topic, with_list, "esc", i == 0 ? &estimated : nullptr, rows, cols);
        program_run b = run_once(theirs, {}, less_script, "q", nullptr, rows, cols);
        // What a full repaint of the same picture at the new size costs: a
        // program there on the same topic, made to send it all anew.
        program_run c = run_once(at_new_size, to_topic, {{"full repaint", "", 1, 0, 0, SIGCONT}}, "esc", nullptr,
                                 at_new_size.rows, at_new_size.cols);
        resized_first.push_back(c.actions["full repaint"].bytes);
        our_start.push_back(a.first.micros);
        their_start.push_back(b.first.micros);
        our_first.push_back(a.first.bytes);
        their_first.push_back(b.first.bytes);
        our_kb.push_back(a.peak_kb);
        their_kb.push_back(b.peak_kb);
        for (auto& [name, smp] : a.actions) {
            our_bytes[name].push_back(smp.bytes);
            if (smp.bytes > 0) our_us[name].push_back(smp.micros);
        }
        for (auto& [name, smp] : b.actions) {
            their_bytes[name].push_back(smp.bytes);
            if (smp.bytes > 0) their_us[name].push_back(smp.micros);
        }
    }
    std::string size = "80x" + std::to_string(rows) + " ";
    for (const auto& step : common)
        report(size + step.name + " (bytes)", median(our_bytes[step.name]), median(their_bytes[step.name]), "less", 1.0);
    report(size + resized.name + " (bytes)", median(our_bytes[resized.name]), median(resized_first), "repaint", 1.0);
    report(size + resized.name + " (bytes)", median(our_bytes[resized.name]), median(their_bytes[resized.name]),
           "less", NO_GOAL);
    report(size + "first screen (bytes)", median(our_first), estimated["first screen"], "estimate", 1.1);
    // No goal: a strict bound is not an encoding, so no program reaches it.
    report(size + "first screen (bytes)", median(our_first), estimated["bound first screen"], "bound", NO_GOAL);
    report(size + "first screen (bytes)", median(our_first), estimated["search first screen"], "search", 1.05);
    for (const char* name : {"Down (mean of 10)", "PgDn"}) {
        report(size + name + " (bytes)", median(our_bytes[name]), estimated[std::string("bound ") + name], "bound",
               NO_GOAL);
        report(size + name + " (bytes)", median(our_bytes[name]), estimated[std::string("search ") + name], "search",
               1.05);
    }
    report(size + "open the topic list (bytes)", median(our_bytes["open the topic list"]),
           estimated["open the topic list"], "estimate", 1.1);
    report(size + "close the topic list (bytes)", median(our_bytes["close the topic list"]),
           estimated["close the topic list"], "estimate", 1.1);
    std::vector<long> ours_all, theirs_all;
    for (const auto& step : common) {
        ours_all.insert(ours_all.end(), our_us[step.name].begin(), our_us[step.name].end());
        theirs_all.insert(theirs_all.end(), their_us[step.name].begin(), their_us[step.name].end());
    }
    report(size + "key to last byte (us)", median(ours_all), median(theirs_all), "less", 1.0);
    report(size + "start to first screen (us)", median(our_start), median(their_start), "less", 1.0);
    report(size + "peak resident memory (kB)", median(our_kb), median(their_kb), "less", 1.0);
    (void)their_first;
}

// Instructions per key on the headless console, counted by callgrind: the
// difference between a run of the key script and a run without it.
long instructions(int repeats) {
    std::string command = "valgrind --tool=callgrind --callgrind-out-file=/dev/null " BENCH_KEYS " " +
                          std::to_string(repeats) + " 2>&1";
    FILE* p = popen(command.c_str(), "r");
    if (p == nullptr) return -1;
    char line[512];
    long collected = -1;
    while (fgets(line, sizeof line, p) != nullptr) {
        const char* at = strstr(line, "Collected : ");
        if (at != nullptr) collected = atol(at + 12);
    }
    pclose(p);
    return collected;
}

// Instructions of a process under callgrind in a pseudo-terminal, for count
// presses of key: the real renderer on a real terminal's bytes. Where
// inside is set, only what runs inside the functions it names is counted.
long instructions_on_pty(pty_options o, const std::vector<std::string>& before, const std::string& key, int count,
                         const std::string& quit, const std::string& inside) {
    o.wrapper = {"/usr/bin/valgrind", "--tool=callgrind", "--callgrind-out-file=/dev/null"};
    if (!inside.empty()) o.wrapper.push_back("--toggle-collect=" + inside);
    pty_session s(o);
    s.settle(1500);
    for (const auto& k : before) {
        s.send_key(k);
        s.settle(300);
    }
    for (int i = 0; i < count; ++i) {
        s.send_key(key);
        s.settle(300);
    }
    s.send_key(quit);
    s.wait_exit(60000);
    std::string err = s.stderr_text();
    size_t at = err.rfind("Collected : ");
    return at == std::string::npos ? -1 : std::atol(err.c_str() + at + 12);
}

// Per key: the run with the keys less the run without them.
long per_key(const pty_options& o, const std::vector<std::string>& before, const std::string& key,
             const std::string& quit, const std::string& inside = "") {
    const int keys = 10;
    long none = instructions_on_pty(o, before, key, 0, quit, inside),
         some = instructions_on_pty(o, before, key, keys, quit, inside);
    return none > 0 && some > none ? (some - none) / keys : -1;
}

// Down and PgDn through the real renderer, against less on the same topic.
void bench_instructions(const std::string& text_file, const std::string& scratch) {
    for (auto [rows, cols] : {std::pair{25, 80}, std::pair{127, 127}}) {
        pty_options ours;
        ours.rows = rows;
        ours.cols = cols;
        ours.cwd = scratch;
        pty_options theirs = ours;
        theirs.command = {"/usr/bin/less",
                          "+" + std::to_string(text_line(text_file, ":: THE NINE FLOORS OF THE INSTITUTE ::")), text_file};
        // Ours steps to the same topic first: the eight Rights are part of
        // both of its runs, so they cancel out.
        std::string size = std::to_string(cols) + "x" + std::to_string(rows) + " ";
        for (auto [name, key] : {std::pair{"Down", "down"}, std::pair{"PgDn", "pgdn"}}) {
            // The viewer's procedure reads, draws and sends every key; the
            // program's last flush, after it, clears the page the keys left,
            // which differs between the two runs and would not cancel out.
            long mine = per_key(ours, std::vector<std::string>(8, "right"), key, "esc", "viewer_proc*"),
                 less = per_key(theirs, {}, key, "q");
            report(size + name + " (instructions per key, pty)", static_cast<double>(mine), static_cast<double>(less),
                   "less", std::string(name) == "Down" ? 1.0 : NO_GOAL);
        }
    }
}

// The export is there, and not empty.
bool exported(const std::string& path) {
    struct stat written;
    return stat(path.c_str(), &written) == 0 && written.st_size > 0;
}

}  // namespace

int main(int argc, char** argv) {
    int runs = argc > 1 ? std::atoi(argv[1]) : 20;
    char scratch[] = "/tmp/leafturn-bench-XXXXXX";
    if (mkdtemp(scratch) == nullptr) return 2;
    // The manual's text, written by the program's own export; on a busy
    // machine the program may take a while to answer.
    std::string text = std::string(scratch) + "/DR_VOSK.DOC";
    {
        pty_options o;
        o.cwd = scratch;
        pty_session s(o);
        s.settle(200);
        s.send("$");
        for (int waited = 0; waited < 10000 && !exported(text); waited += 50) s.settle(50);
        s.settle(200);
        s.send(keys::ESC);
        s.wait_exit();
    }
    if (!exported(text)) {
        fprintf(stderr, "bench: the program wrote no export in %s\n", scratch);
        return 2;
    }
    // bench RUNS matrix [TERM] [SIZE]: the wide comparison only, or a part of it.
    bool matrix_only = argc > 2 && std::string(argv[2]) == "matrix";
    if (matrix_only) {
        bool met = bench_matrix(text, scratch, argc > 3 ? argv[3] : "", argc > 4 ? argv[4] : "");
        std::string rm = std::string("rm -rf ") + scratch;
        return system(rm.c_str()) == 0 && met ? 0 : 1;
    }
    for (int rows : {25, 50}) bench_size(rows, runs, text, scratch);
    if (access("/usr/bin/valgrind", X_OK) == 0) bench_instructions(text, scratch);

    printf("%-44s %12s %12s %-8s %7s %5s\n", "action", "leafturn", "reference", "against", "ratio", "goal");
    for (const auto& r : results)
        if (r.goal == NO_GOAL)
            printf("%-44s %12.0f %12.0f %-8s %7.2f %5s\n", r.action.c_str(), r.ours, r.theirs, r.against.c_str(),
                   r.ratio, "-");
        else
            printf("%-44s %12.0f %12.0f %-8s %7.2f %5.2f %s\n", r.action.c_str(), r.ours, r.theirs,
                   r.against.c_str(), r.ratio, r.goal,
                   !r.measured ? "NOT MEASURED" : r.ratio <= r.goal ? "met" : "MISSED");
    long base = instructions(0), script = instructions(10);
    if (base > 0 && script > base)
        printf("%-44s %12ld   (callgrind, 400 keys of a fixed script, headless console: no renderer)\n",
               "instructions per key",
               (script - base) / 400);
    else
        printf("instructions per key: valgrind is not available\n");
    printf("%s\n", all_met ? "every goal met" : "some goals missed");
    bool focused_only = argc > 2 && std::string(argv[2]) == "focused";
    if (!focused_only && !bench_matrix(text, scratch, "", "")) all_met = false;
    std::string rm = std::string("rm -rf ") + scratch;
    if (system(rm.c_str()) != 0) return 2;
    return all_met ? 0 : 1;
}

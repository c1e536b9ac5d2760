// The wide comparison: every topic, five terminal types, five sizes, every
// key, in bytes per press and in time from the key to the last byte, against
// less on the program's own export (arrow keys, and its one-byte keys) and
// against a text box drawn through the curses screen optimizer. All of them
// run side by side, press for press, so that the machine's noise falls on
// each alike; the program's presses are also held against a strict lower
// bound, which tells a cell that no encoding can bring under 1.0.
#include "matrix.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utility>
#include <vector>

#include "pictures.h"
#include "pty_harness.h"

namespace {

constexpr int QUIET_MS = 12;  // no output for this long: the program has answered the key
constexpr int ESC_WAIT_MS = 80;  // a lone ESC counts only after the programs' escape delays
constexpr int FIRST_SCREEN_QUIET_MS = 300;
constexpr int START_RUNS = 4;  // starts besides the measured run's own
// End and Home are pressed in turn this often on each topic: only the few
// topics longer than a page change on them, and a median of a few presses
// moved by more than the gap between the programs.
constexpr int JUMP_ROUNDS = 3;
// The program's page is the terminal's rows less its frame, title and
// status; less's, its rows less the prompt.
constexpr int PROGRAM_ROWS_BESIDE_TEXT = 5;
constexpr int LESS_ROWS_BESIDE_TEXT = 1;
constexpr int PAGE_DIFFERENCE = PROGRAM_ROWS_BESIDE_TEXT - LESS_ROWS_BESIDE_TEXT;
constexpr int NO_WORK_ANSWER_BYTES = 80;  // the stand-ins' answers, about a Down's
// The stand-ins that work: for about as long as the program works on a Down
// at 80x25 when its caches are cold (its own clock, read at points of the
// path), and writing first as many bytes as less does before its work.
constexpr int STAND_IN_WORK_US = 20;
constexpr int LESS_FIRST_BYTES = 4;  // "\r\E[K"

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

// What the terminal's description says that the measurement depends on.
struct terminal_facts {
    // The longest delay it asks for after a string (flash aside, which no
    // run uses), in milliseconds. A program that honours it pauses
    // mid-answer for that long; the quiet that ends an answer must be
    // longer, or the rest of the answer is counted for the next key.
    int padding_ms = 0;
    terminal_abilities abilities{.bce = false};  // what the bound allows for
    terminal_strings strings;  // what the search may use
    // tmux's own types are named only inside it, which sets TMUX, erases in
    // the current colour and erases characters, though the types do not say so.
    bool inside_tmux = false;
};

terminal_facts facts_of(const std::string& term) {
    terminal_facts f;
    std::string command = "infocmp -1 '" + term + "' 2>/dev/null";
    FILE* in = popen(command.c_str(), "r");
    if (!in) return f;
    char line[1024];
    while (fgets(line, sizeof line, in)) {
        if (strcmp(line, "\tbce,\n") == 0) f.abilities.bce = f.strings.erase_in_colour = true;
        if (strncmp(line, "\thpa=", 5) == 0) f.strings.hpa = true;
        if (strncmp(line, "\tech=", 5) == 0) f.strings.ech = true;
        if (strcmp(line, "\tdim=\\E[2m,\n") == 0) f.strings.intensity_off = true;
        for (const char* moves_along : {"\tich=", "\tich1=", "\tdch=", "\tdch1=", "\tsmir="})
            if (strncmp(line, moves_along, strlen(moves_along)) == 0) f.abilities.ich_dch = true;
        if (strstr(line, "flash=")) continue;
        for (const char* p = strstr(line, "$<"); p; p = strstr(p + 2, "$<"))
            f.padding_ms = std::max(f.padding_ms, atoi(p + 2));
    }
    pclose(in);
    if (term.rfind("tmux", 0) == 0) f.inside_tmux = f.abilities.bce = f.strings.erase_in_colour = f.strings.ech = true;
    return f;
}

struct cell_setup {
    std::string term;
    terminal_facts facts;
    int rows, cols;
    std::string scratch, text;
    std::vector<topic_lines> topics;
};

// One press: the bytes typed (or a key's name), counted under name.
struct action {
    std::string name, bytes;
    bool is_key;
};

struct action_figures {
    long bytes = 0, bound = 0, search = 0;
    int presses = 0;
    std::vector<long> micros;
};

struct run_figures {
    long first_bytes = 0, first_us = 0, first_bound = 0, first_search = 0;
    std::map<std::string, action_figures> actions;
};

int pages(int lines, int page) { return lines <= page ? 1 : (lines + page - 1) / page; }

std::vector<action> script_ours(const cell_setup& c) {
    std::vector<action> keys;
    auto key = [&](const char* name, const char* bytes) { keys.push_back({name, bytes, true}); };
    int page = c.rows - PROGRAM_ROWS_BESIDE_TEXT;
    for (size_t t = 0; t < c.topics.size(); ++t) {
        int lines = c.topics[t].count, n = pages(lines, page);
        for (int i = 0; i < lines; ++i) key("Down", "down");
        for (int i = 0; i < lines; ++i) key("Up", "up");
        for (int i = 0; i < n; ++i) key("PgDn", "pgdn");
        for (int i = 0; i < n; ++i) key("PgUp", "pgup");
        for (int i = 0; i < JUMP_ROUNDS; ++i) {
            key("End", "end");
            key("Home", "home");
        }
        if (t + 1 < c.topics.size()) key("Right", "right");
    }
    for (size_t t = 1; t < c.topics.size(); ++t) key("Left", "left");
    key("open the list", "f10");
    key("close the list", "esc");
    return keys;
}

// less on the export, from the first topic's first line, with the same
// presses; Home, End, Right and Left jump by line number, as "123g".
std::vector<action> script_less(const cell_setup& c, bool one_byte_keys) {
    std::vector<action> keys;
    auto key = [&](const char* name, const char* arrow, const char* letter) {
        keys.push_back({name, one_byte_keys ? letter : arrow, !one_byte_keys});
    };
    auto jump = [&](const char* name, int line) {
        std::string typed = std::to_string(line);
        typed += 'g';
        keys.push_back({name, typed, false});
    };
    int page = c.rows - PROGRAM_ROWS_BESIDE_TEXT;
    for (size_t t = 0; t < c.topics.size(); ++t) {
        const topic_lines& topic = c.topics[t];
        int n = pages(topic.count, page);
        for (int i = 0; i < topic.count; ++i) key("Down", "down", "j");
        for (int i = 0; i < topic.count; ++i) key("Up", "up", "k");
        for (int i = 0; i < n; ++i) key("PgDn", "pgdn", "f");
        for (int i = 0; i < n; ++i) key("PgUp", "pgup", "b");
        // The line the program's End shows first: its page is four rows
        // shorter than less's.
        for (int i = 0; i < JUMP_ROUNDS; ++i) {
            jump("End", topic.first + std::max(0, topic.count - page));
            jump("Home", topic.first);
        }
        if (t + 1 < c.topics.size()) jump("Right", c.topics[t + 1].first);
    }
    for (size_t t = c.topics.size() - 1; t >= 1; --t) jump("Left", c.topics[t - 1].first);
    return keys;
}

// The keys that scroll a text box (it has no topics to jump between).
std::vector<action> script_text_box(const cell_setup& c) {
    std::vector<action> keys;
    auto key = [&](const char* name, const char* bytes) { keys.push_back({name, bytes, true}); };
    int page = c.rows - PROGRAM_ROWS_BESIDE_TEXT;
    for (const topic_lines& topic : c.topics) {
        int n = pages(topic.count, page);
        for (int i = 0; i < topic.count; ++i) key("Down", "down");
        for (int i = 0; i < topic.count; ++i) key("Up", "up");
        for (int i = 0; i < n; ++i) key("PgDn", "pgdn");
        for (int i = 0; i < n; ++i) key("PgUp", "pgup");
        for (int i = 0; i < JUMP_ROUNDS; ++i) {
            key("End", "end");
            key("Home", "home");
        }
    }
    return keys;
}

// One program of the comparison, with its presses and how it is ended.
struct contender {
    std::vector<std::string> command;  // empty: leafturn
    std::vector<action> script;
    action quit;
    bool bounded;  // each press is also held against the lower bound
    int rows = 0;  // its terminal's, where not the cell's
};

struct running {
    const contender* who;
    std::unique_ptr<pty_session> session;
    run_figures figures;
    picture shown;  // what the screen showed before the press (bounded runs)
};

void act(const cell_setup& c, running& r, const action& a) {
    pty_session& s = *r.session;
    size_t before = s.output().size();
    long t0 = now_us();
    if (a.is_key) s.send_key(a.bytes);
    else s.send(a.bytes);
    int quiet = QUIET_MS + c.facts.padding_ms;
    s.settle(a.is_key && a.bytes == "esc" ? std::max(quiet, ESC_WAIT_MS) : quiet);
    long got = static_cast<long>(s.output().size() - before);
    action_figures& f = r.figures.actions[a.name];
    f.bytes += got;
    ++f.presses;
    if (got > 0) f.micros.push_back(s.last_output_us() - t0);
    if (r.who->bounded) {
        picture now = snapshot(s, c.rows, c.cols);
        f.bound += lower_bound(r.shown, now, c.rows, c.cols, c.facts.abilities);
        f.search += best_encoding(r.shown, now, c.rows, c.cols, c.facts.strings);
        r.shown = std::move(now);
    }
}

pty_options options_of(const cell_setup& c, const contender& who) {
    pty_options o;
    o.rows = who.rows > 0 ? who.rows : c.rows;
    o.cols = c.cols;
    o.cwd = c.scratch;
    o.env = {"TERM=" + c.term, "LEAFTURN_PRINTER=/dev/null"};
    if (c.facts.inside_tmux) o.env.push_back("TMUX=/tmp/tmux-0/default,1,0");
    if (!who.command.empty()) o.command = who.command;
    return o;
}

// A session started and shown its first screen; the time from the start to
// its last byte.
long started(pty_session& s, long t0) {
    s.settle(FIRST_SCREEN_QUIET_MS);
    return s.last_output_us() - t0;
}

void quit(pty_session& s, const action& how) {
    if (how.is_key) s.send_key(how.bytes);
    else s.send(how.bytes);
    s.wait_exit();
}

long median(std::vector<long> v) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// Every contender started, then pressed in turn, press by press. The start
// time is the median of START_RUNS starts, taken in turn as well.
std::vector<run_figures> run_side_by_side(const cell_setup& c, const std::vector<contender>& all) {
    std::vector<std::vector<long>> starts(all.size());
    for (int i = 0; i < START_RUNS; ++i)
        for (size_t j = 0; j < all.size(); ++j) {
            long t0 = now_us();
            pty_session s(options_of(c, all[j]));
            starts[j].push_back(started(s, t0));
            quit(s, all[j].quit);
        }
    std::vector<running> runs;
    for (size_t j = 0; j < all.size(); ++j) {
        const contender& who = all[j];
        running r{&who, nullptr, {}, {}};
        long t0 = now_us();
        r.session = std::make_unique<pty_session>(options_of(c, who));
        starts[j].push_back(started(*r.session, t0));
        r.figures.first_bytes = static_cast<long>(r.session->output().size());
        r.figures.first_us = median(starts[j]);
        if (who.bounded) {
            r.shown = snapshot(*r.session, c.rows, c.cols);
            picture empty = empty_screen(c.rows, c.cols);
            r.figures.first_bound = lower_bound(empty, r.shown, c.rows, c.cols, c.facts.abilities);
            r.figures.first_search = best_encoding(empty, r.shown, c.rows, c.cols, c.facts.strings);
        }
        runs.push_back(std::move(r));
    }
    size_t longest = 0;
    for (const contender& who : all) longest = std::max(longest, who.script.size());
    for (size_t i = 0; i < longest; ++i)
        for (running& r : runs)
            if (i < r.who->script.size()) act(c, r, r.who->script[i]);
    std::vector<run_figures> figures;
    for (running& r : runs) {
        quit(*r.session, r.who->quit);
        figures.push_back(std::move(r.figures));
    }
    return figures;
}

double per_press(const run_figures& f, const std::string& action) {
    auto it = f.actions.find(action);
    return it == f.actions.end() || it->second.presses == 0 ? -1 : double(it->second.bytes) / it->second.presses;
}

double bound_per_press(const run_figures& f, const std::string& action) {
    auto it = f.actions.find(action);
    return it == f.actions.end() || it->second.presses == 0 ? -1 : double(it->second.bound) / it->second.presses;
}

double search_per_press(const run_figures& f, const std::string& action) {
    auto it = f.actions.find(action);
    return it == f.actions.end() || it->second.presses == 0 || it->second.search == 0
               ? -1
               : double(it->second.search) / it->second.presses;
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

struct over_list {
    std::vector<std::string> reachable, beyond_bound, text_box, within_noise;
    std::vector<std::string> beyond_floor;  // times no program that writes each answer once reaches
    std::vector<std::string> longer_page;  // reachable, but not over less with the program's page
    std::vector<std::string> bound_over_ours;  // the program's own bytes under the bound: a fault of the bound
    double time_noise = 0;  // this cell's: two runs of one program apart in time
    // Every group, in one order: a cell measured apart hands its lines on in it.
    static constexpr int GROUPS = 7;
    std::vector<std::string>* group(int i) {
        std::vector<std::string>* all[GROUPS] = {&reachable,    &beyond_bound, &text_box,       &within_noise,
                                                 &beyond_floor, &longer_page,  &bound_over_ours};
        return all[i];
    }
    // A cell over 1.0, with its figures; bound > 0: no encoding of the
    // program's picture can send fewer bytes than that; search > 0: the
    // best encoding a search finds; floor > 0: the time of a responder that
    // does no work. The goal is less; the text box is shown beside it.
    void check(const cell_setup& c, const std::string& what, double a, double b, double bound = -1,
               double search = -1, double same_page = -1, double floor = -1, double worked_once = -1) {
        if (a < 0 || b <= 0 || a / b <= 1.0) return;
        char line[256];
        std::string size = std::to_string(c.cols) + "x" + std::to_string(c.rows);
        int n = snprintf(line, sizeof line, "%-16s %-8s %-34s %9.1f %9.1f %6.2f", c.term.c_str(), size.c_str(),
                         what.c_str(), a, b, a / b);
        if (bound > b) {
            n += snprintf(line + n, sizeof line - static_cast<size_t>(n), "  bound %9.1f %6.2f", bound, bound / b);
        } else if (search > 0) {
            n += snprintf(line + n, sizeof line - static_cast<size_t>(n), "  search %8.1f %6.2f", search, search / b);
        }
        if (same_page > 0 && bound <= b)
            n += snprintf(line + n, sizeof line - static_cast<size_t>(n), "  same page %8.1f %6.2f", same_page,
                          a / same_page);
        bool timed = what.find("key to last byte") != std::string::npos;
        if (timed && floor > 0 && a / b - 1 > time_noise) {
            n += snprintf(line + n, sizeof line - static_cast<size_t>(n), "  no work %8.1f %6.2f", floor, floor / b);
            if (worked_once > 0)
                n += snprintf(line + n, sizeof line - static_cast<size_t>(n), "  %dus once %8.1f %6.2f",
                              STAND_IN_WORK_US, worked_once, worked_once / b);
        }
        if (what.find("text box") != std::string::npos) {
            text_box.push_back(line);
        } else if (timed && a / b - 1 <= time_noise) {
            snprintf(line + n, sizeof line - static_cast<size_t>(n), "  twin %6.2f", 1 + time_noise);
            within_noise.push_back(line);
        } else if (timed && floor >= b) {
            beyond_floor.push_back(line);
        } else if (bound > b) {
            beyond_bound.push_back(line);
        } else if (same_page > 0 && a <= same_page) {
            longer_page.push_back(line);
        } else {
            reachable.push_back(line);
        }
    }
};

void print_cell(const cell_setup& c, bool text_box, over_list& over) {
    std::string from_first(1, '+');  // less starts on the first topic's first line
    from_first += std::to_string(c.topics[0].first);
    std::vector<contender> all = {
        {{}, script_ours(c), {"", "esc", true}, true},
        {{"/usr/bin/less", from_first, c.text}, script_less(c, false), {"", "q", false}, false},
        {{"/usr/bin/less", from_first, c.text}, script_less(c, true), {"", "q", false}, false},
    };
    if (text_box)
        all.push_back({{"/usr/bin/dialog", "--textbox", c.text, std::to_string(c.rows), std::to_string(c.cols)},
                       script_text_box(c), {"", "esc", true}, false});
    // less with as many lines of text as the program shows: its terminal
    // shorter by the rows of the program's frame, title and status.
    const size_t same_page = all.size();
    all.push_back({all[2].command, all[2].script, all[2].quit, false, c.rows - PAGE_DIFFERENCE});
    // A twin of less with its one-byte keys: how far two runs of one
    // program lie apart in time, side by side, is the noise of the times.
    all.push_back(all[2]);
    // What is left of less's time for any work, where the answer goes in one
    // write; what work costs there; and what it costs where the first bytes
    // go before it.
    const std::string answer = std::to_string(NO_WORK_ANSWER_BYTES), work = std::to_string(STAND_IN_WORK_US);
    all.push_back({{RESPONDER, answer}, all[2].script, all[2].quit, false});
    all.push_back({{RESPONDER, answer, work}, all[2].script, all[2].quit, false});
    all.push_back({{RESPONDER, answer, work, std::to_string(LESS_FIRST_BYTES)}, all[2].script, all[2].quit, false});
    std::vector<run_figures> figures = run_side_by_side(c, all);
    auto take_last = [&figures] {
        run_figures f = std::move(figures.back());
        figures.pop_back();
        return f;
    };
    const run_figures split = take_last(), worked_once = take_last(), no_work = take_last();
    const long split_us = key_time(split, KEYS), worked_once_us = key_time(worked_once, KEYS),
               no_work_us = key_time(no_work, KEYS);
    const long less_keys_us = std::max(1L, key_time(figures[2], KEYS));
    double twin_ratio = double(key_time(figures.back(), KEYS)) / double(less_keys_us);
    figures.pop_back();
    const run_figures page_alike = std::move(figures[same_page]);
    figures.erase(figures.begin() + static_cast<long>(same_page));
    const run_figures& ours = figures[0];
    over.time_noise = twin_ratio > 1 ? twin_ratio - 1 : 1 - twin_ratio;
    std::string size = std::to_string(c.cols) + "x" + std::to_string(c.rows);
    const char* names[] = {"less", "less j k", "text box"};
    for (size_t j = 1; j < figures.size(); ++j) {
        const run_figures& against = figures[j];
        const char* name = names[j - 1];
        printf("%-16s %-8s", j == 1 ? c.term.c_str() : "", j == 1 ? size.c_str() : name);
        for (const auto& k : KEYS) {
            double a = per_press(ours, k), b = per_press(against, k);
            printf(" %s", ratio_text(a, b).c_str());
            over.check(c, std::string("bytes ") + k + " vs " + name, a, b, bound_per_press(ours, k),
                       search_per_press(ours, k), per_press(page_alike, k));
        }
        double first_a = double(ours.first_bytes), first_b = double(against.first_bytes);
        double time_a = double(key_time(ours, KEYS)), time_b = double(key_time(against, KEYS));
        double start_a = double(ours.first_us), start_b = double(against.first_us);
        printf(" %s %s %s\n", ratio_text(first_a, first_b).c_str(), ratio_text(time_a, time_b).c_str(),
               ratio_text(start_a, start_b).c_str());
        over.check(c, std::string("bytes first screen vs ") + name, first_a, first_b, double(ours.first_bound),
                   double(ours.first_search));
        // The responder presses one-byte keys, as less does with j k.
        over.check(c, std::string("key to last byte (us) vs ") + name, time_a, time_b, -1, -1, -1,
                   j == 2 ? double(no_work_us) : -1, j == 2 ? double(worked_once_us) : -1);
        over.check(c, std::string("start to first screen (us) vs ") + name, start_a, start_b);
    }
    // The program's answers are encodings of its pictures: a bound above
    // them is no bound.
    auto bound_holds = [&](const std::string& what, double bound, double bytes) {
        if (bound <= bytes) return;
        char line[160];
        snprintf(line, sizeof line, "%-16s %-8s %-20s bound %9.1f over the program's %9.1f", c.term.c_str(),
                 size.c_str(), what.c_str(), bound, bytes);
        over.bound_over_ours.push_back(line);
    };
    for (const auto& k : KEYS) bound_holds(k, bound_per_press(ours, k), per_press(ours, k));
    bound_holds("first screen", double(ours.first_bound), double(ours.first_bytes));
    // The bound against less: over 1.0, no encoding of the program's
    // picture beats less there.
    printf("%-16s %-8s", "", "bound");
    for (const auto& k : KEYS) printf(" %s", ratio_text(bound_per_press(ours, k), per_press(figures[1], k)).c_str());
    printf(" %s\n", ratio_text(double(ours.first_bound), double(figures[1].first_bytes)).c_str());
    // The best encoding a search finds, with this terminal's strings.
    printf("%-16s %-8s", "", "search");
    for (const auto& k : KEYS) printf(" %s", ratio_text(search_per_press(ours, k), per_press(figures[1], k)).c_str());
    printf(" %s\n", ratio_text(double(ours.first_search), double(figures[1].first_bytes)).c_str());
    printf("%-16s %-8s", "", "same pg");
    for (const auto& k : KEYS) printf(" %s", ratio_text(per_press(ours, k), per_press(page_alike, k)).c_str());
    printf("\n");
    // Key by key: Down and Up are most of the presses, and so rule the
    // time over all of them.
    printf("%-16s %-8s", "", "time j k");
    for (const auto& k : KEYS) {
        double a = double(key_time(ours, {k})), b = double(key_time(figures[2], {k}));
        printf(" %s", ratio_text(a, b).c_str());
        over.check(c, "key to last byte " + k + " (us) vs less j k", a, b, -1, -1, -1,
                   double(key_time(no_work, {k})), double(key_time(worked_once, {k})));
    }
    printf("\n");
    printf("%-16s %-8s key to last byte: a twin of less j k is %.2f of it\n", "", "noise", twin_ratio);
    printf("%-16s %-8s key to last byte: %.2f of less j k for a responder that writes %d bytes at once, no\n"
           "%-16s %-8s work between (%ld us, less %ld, the program %ld)\n",
           "", "no work", double(no_work_us) / double(less_keys_us), NO_WORK_ANSWER_BYTES, "", "", no_work_us,
           less_keys_us, key_time(ours, KEYS));
    printf("%-16s %-8s key to last byte: %.2f for one that works %d us and then writes them at once (%ld us),\n"
           "%-16s %-8s %.2f for one that writes %d of them, works %d us and writes the rest (%ld us)\n",
           "", "work", double(worked_once_us) / double(less_keys_us), STAND_IN_WORK_US, worked_once_us, "", "",
           double(split_us) / double(less_keys_us), LESS_FIRST_BYTES, STAND_IN_WORK_US, split_us);
    printf("%-16s %-8s list open %.0f, close %.0f bytes\n", "", "leafturn", per_press(ours, "open the list"),
           per_press(ours, "close the list"));
    fflush(stdout);
}

// Cells measured at once, each a process of its own: half the processors,
// and no more than were measured at once for the README's table without
// changing any cell's bytes (more load delays answers past the quiet that
// ends them). MATRIX_CELLS_AT_ONCE sets it. A cell whose terminal asks for
// delays runs beside them: its answers mostly wait those out.
constexpr long MOST_CELLS_AT_ONCE = 4;
int cells_at_once() {
    const char* set = getenv("MATRIX_CELLS_AT_ONCE");
    long n = set != nullptr ? atol(set) : sysconf(_SC_NPROCESSORS_ONLN) / 2;
    return static_cast<int>(n < 1 ? 1 : n > MOST_CELLS_AT_ONCE ? MOST_CELLS_AT_ONCE : n);
}

std::string read_all(const std::string& path) {
    std::ifstream in(path);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The cells, each in a process of its own with its table rows in a file
// and its lines over 1.0 in another; those with delays first, since they
// take longest. The tables are printed in the cells' order and the lines
// gathered into over; false where a cell did not finish.
bool run_cells_apart(const std::vector<cell_setup>& cells, bool text_box, over_list& over) {
    std::vector<size_t> order(cells.size());
    for (size_t i = 0; i < cells.size(); ++i) order[i] = i;
    auto waits = [&](size_t i) { return cells[i].facts.padding_ms > 0; };
    std::stable_partition(order.begin(), order.end(), waits);
    auto file = [&](size_t i, const char* kind) { return cells[i].scratch + "/" + kind; };
    std::map<pid_t, size_t> running;
    std::vector<bool> finished(cells.size(), false);
    size_t next = 0, done = 0;
    int busy = 0;  // cells running that count against the limit
    const int at_once = cells_at_once();
    while (done < cells.size()) {
        while (next < order.size() && (waits(order[next]) || busy < at_once)) {
            size_t i = order[next++];
            fflush(stdout);
            fflush(stderr);
            pid_t pid = fork();
            if (pid == 0) {
                int fd = open(file(i, "table").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
                if (fd < 0 || dup2(fd, 1) < 0) _exit(2);
                close(fd);
                over_list mine;
                print_cell(cells[i], text_box, mine);
                fflush(stdout);
                FILE* lines = fopen(file(i, "over").c_str(), "w");
                if (lines == nullptr) _exit(2);
                for (int g = 0; g < over_list::GROUPS; ++g)
                    for (const auto& line : *mine.group(g)) fprintf(lines, "%d\t%s\n", g, line.c_str());
                _exit(fclose(lines) == 0 ? 0 : 2);
            }
            if (pid < 0) {  // no more processes: this cell and those after it stay unmeasured
                done += order.size() - next + 1;
                next = order.size();
                break;
            }
            running[pid] = i;
            if (!waits(i)) ++busy;
        }
        if (running.empty()) break;
        int status;
        pid_t pid = wait(&status);
        if (pid < 0) break;
        auto it = running.find(pid);
        if (it == running.end()) continue;
        size_t i = it->second;
        running.erase(it);
        if (!waits(i)) --busy;
        finished[i] = WIFEXITED(status) && WEXITSTATUS(status) == 0;
        ++done;
        fprintf(stderr, "bench: %s %dx%d %s (%zu of %zu)\n", cells[i].term.c_str(), cells[i].cols, cells[i].rows,
                finished[i] ? "measured" : "FAILED", done, cells.size());
    }
    bool all = true;
    for (size_t i = 0; i < cells.size(); ++i) {
        if (!finished[i]) {
            printf("%-16s %dx%d NOT MEASURED: its process failed\n", cells[i].term.c_str(), cells[i].cols,
                   cells[i].rows);
            all = false;
            continue;
        }
        fputs(read_all(file(i, "table")).c_str(), stdout);
        std::ifstream lines(file(i, "over"));
        for (std::string line; std::getline(lines, line);) {
            size_t tab = line.find('\t');
            int g = tab == std::string::npos ? -1 : atoi(line.c_str());
            if (g >= 0 && g < over_list::GROUPS) over.group(g)->push_back(line.substr(tab + 1));
        }
    }
    return all;
}

}  // namespace

bool bench_matrix(const std::string& text, const std::string& scratch, const std::string& term_filter,
                  const std::string& size_filter) {
    const std::vector<std::string> terms = {"xterm-256color", "screen-256color", "tmux-256color", "linux", "vt100"};
    const std::vector<std::pair<int, int>> sizes = {{25, 40}, {25, 80}, {50, 80}, {43, 132}, {127, 127}};
    bool text_box = access("/usr/bin/dialog", X_OK) == 0;
    std::vector<topic_lines> topics = topics_of(text);
    if (topics.empty()) {
        printf("the export %s holds no topics\n", text.c_str());
        return false;
    }
    over_list over;
    printf("\nEvery topic (%zu), every key: leafturn's bytes per press (mean over the presses), its key-to-last-byte\n"
           "time (median) and its start, as ratios to less with arrow keys, to less with its one-byte keys\n"
           "(j k f b) and to a text box drawn through curses%s, one row each; all run side by side, press\n"
           "for press. The row \"bound\" is a strict lower bound of the program's own pictures' bytes, as a\n"
           "ratio to less: over 1.0, no encoding of those pictures can match less there that sends its\n"
           "characters as UTF-8, repeats none (REP) and scrolls at most the band of changed rows, by one\n"
           "shift. The row \"search\" is the best encoding of them that a search over scrolls and, per row,\n"
           "writing, erasing and skipping finds with the terminal's own moves, erases and colours (no erase\n"
           "to a line's start, no tab).\n",
           topics.size(), text_box ? "" : " (not installed)");
    printf("less echoes an arrow key's sequence in its prompt; its one-byte keys do not. Home, End, Right and Left\n");
    printf("are line-number jumps in less (\"123g\"); the text box has no topics to jump between.\n");
    printf("tmux-256color runs with TMUX set, as inside tmux, which erases in the current colour.\n");
    printf("The row \"same pg\" is less with its one-byte keys on a terminal %d rows shorter, which shows as\n"
           "many lines of text as the program (bytes only).\n",
           PAGE_DIFFERENCE);
    printf("%-16s %-8s", "terminal", "size");
    for (const auto& k : KEYS) printf(" %6s", k.c_str());
    printf(" %6s %6s %6s\n", "first", "time", "start");
    std::vector<cell_setup> cells;
    for (const auto& term : terms) {
        if (term.find(term_filter) == std::string::npos) continue;
        terminal_facts facts = facts_of(term);
        for (auto [rows, cols] : sizes) {
            std::string size = std::to_string(cols) + "x" + std::to_string(rows);
            if (size.find(size_filter) == std::string::npos) continue;
            // Each cell's programs in a directory of their own, as they may run at once.
            std::string own = scratch + "/" + term + "-" + size;
            if (mkdir(own.c_str(), 0700) != 0) return false;
            cells.push_back({term, facts, rows, cols, own, text, topics});
        }
    }
    bool all_measured = true;
    if (cells.size() == 1 || cells_at_once() == 1) {
        for (const auto& cell : cells) print_cell(cell, text_box, over);
    } else {
        all_measured = run_cells_apart(cells, text_box, over);
    }
    printf("\nCells over 1.0 that an encoding could still bring under it (leafturn, reference, ratio;\n"
           "the best encoding a search finds and its ratio to the reference), and times\n"
           "over 1.0 that a responder that does no work is under (its time and ratio to the reference):\n");
    for (const auto& line : over.reachable) printf("  %s\n", line.c_str());
    if (over.reachable.empty()) printf("  none\n");
    printf("\nCells over 1.0 where the reference sends fewer bytes than any encoding of the program's pictures\n"
           "of the kind the bound covers can (leafturn, reference, ratio, the bound and its ratio to the\n"
           "reference):\n");
    for (const auto& line : over.beyond_bound) printf("  %s\n", line.c_str());
    if (over.beyond_bound.empty()) printf("  none\n");
    printf("\nCells over 1.0 that an encoding could still bring under it, but not over 1.0 against less with\n"
           "as many lines of text as the program shows (%d rows fewer: less's page is %d lines longer, and\n"
           "keeps rows on a jump where the program's page must be written anew); the same columns, and that\n"
           "less's bytes and ratio:\n",
           PAGE_DIFFERENCE, PAGE_DIFFERENCE);
    for (const auto& line : over.longer_page) printf("  %s\n", line.c_str());
    if (over.longer_page.empty()) printf("  none\n");
    printf("\nKey-to-last-byte times over 1.0 by less than a twin of less j k lies from it in the same cell\n"
           "(leafturn, reference, ratio, and the twin's ratio, as 1 + its distance):\n");
    for (const auto& line : over.within_noise) printf("  %s\n", line.c_str());
    if (over.within_noise.empty()) printf("  none\n");
    printf("\nKey-to-last-byte times over 1.0 where a responder that does no work at all, and writes each\n"
           "answer at once, is not under the reference either (the same columns, and that responder's time\n"
           "and ratio): no program that answers a key with one write reaches it there:\n");
    for (const auto& line : over.beyond_floor) printf("  %s\n", line.c_str());
    if (over.beyond_floor.empty()) printf("  none\n");
    printf("\nCells over 1.0 against the text box, shown beside the goal (the same columns):\n");
    for (const auto& line : over.text_box) printf("  %s\n", line.c_str());
    if (over.text_box.empty()) printf("  none\n");
    printf("\nPresses where the bound is above the program's own bytes, which no bound may be:\n");
    for (const auto& line : over.bound_over_ours) printf("  %s\n", line.c_str());
    if (over.bound_over_ours.empty()) printf("  none\n");
    // within the noise is not under 1.0
    return all_measured && over.reachable.empty() && over.longer_page.empty() && over.within_noise.empty() &&
           over.bound_over_ours.empty();
}

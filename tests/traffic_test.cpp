// The renderer's traffic, held against a table in the repository: the exact
// bytes of a fixed key script in two terminal types at two sizes. A rise
// fails; a fall writes the new figures into the table, so that every change
// to the traffic shows in review.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "pty_harness.h"

namespace {

// Runs the program in a pseudo-terminal, counts the bytes it sends for the first screen and after
// each key, and compares them with the stored row for that terminal and size. The order here is
// the order of the figures: figure 0 is the first screen and figure i belongs to SCRIPT[i - 1], so
// 15 keys give 16 figures. A script of another length no longer matches the stored rows, which are
// then replaced without being compared.
const std::vector<std::string> SCRIPT = {"down", "down", "down", "up",    "pgdn", "pgup", "end", "home",
                                         "right", "left", "f1",  "esc",  "f10",  "down", "enter"};

// "TERM ROWSxCOLS first,key,key..." per line.
std::map<std::string, std::vector<long>> read_table() {
    // A table file that cannot be opened gives an empty map, and the test then fills it afresh.
    std::map<std::string, std::vector<long>> table;
    std::ifstream in(TRAFFIC_TABLE);
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') continue;
        std::istringstream words(line);
        std::string term, size, figures;
        words >> term >> size >> figures;
        std::vector<long> v;
        std::istringstream numbers(figures);
        for (std::string n; std::getline(numbers, n, ',');) v.push_back(std::stol(n));
        // The key has to equal the name the test builds, such as "xterm-256color 25x80".
        table[term + " " + size] = v;
    }
    return table;
}

void write_table(const std::map<std::string, std::vector<long>>& table) {
    std::ofstream out(TRAFFIC_TABLE);
    out << "# Bytes the program sends: the first screen, then each key of the traffic test's script.\n"
           "# Written by that test when the traffic falls; a rise fails it.\n";
    for (const auto& [name, v] : table) {
        out << name << " ";
        for (size_t i = 0; i < v.size(); ++i) out << (i ? "," : "") << v[i];
        out << "\n";
    }
}

std::vector<long> measure(const std::string& term, int rows, int cols) {
    pty_options o;
    o.rows = rows;
    o.cols = cols;
    o.env = {"TERM=" + term, "LEAFTURN_PRINTER=/dev/null"};
    pty_session s(o);
    s.settle(200);
    std::vector<long> bytes = {static_cast<long>(s.output().size())};
    for (const auto& key : SCRIPT) {
        // The output accumulates over the session, so a key's share is the growth since this
        // point.
        size_t before = s.output().size();
        s.send_key(key);
        s.settle(100);
        bytes.push_back(static_cast<long>(s.output().size() - before));
    }
    // Byte 2 is Ctrl-B, which ends the program; what it sends while closing is not counted.
    s.send("\x02");
    s.wait_exit();
    return bytes;
}

TEST(Traffic, AFixedScriptSendsNoMoreBytesThanTheTableHolds) {
    auto table = read_table();
    bool fell = false;
    for (const char* term : {"xterm-256color", "screen-256color"})
        for (auto [rows, cols] : {std::pair{25, 80}, std::pair{43, 132}}) {
            std::string name = std::string(term) + " " + std::to_string(rows) + "x" + std::to_string(cols);
            SCOPED_TRACE(name);
            std::vector<long> now = measure(term, rows, cols);
            auto held = table.find(name);
            if (held == table.end() || held->second.size() != now.size()) {
                table[name] = now;
                fell = true;
                continue;
            }
            long total_now = 0, total_held = 0;
            for (size_t i = 0; i < now.size(); ++i) {
                // Figures are held one by one, so a saving on one key cannot pay for a rise on
                // another.
                EXPECT_LE(now[i], held->second[i]) << (i == 0 ? std::string("first screen") : SCRIPT[i - 1]);
                total_now += now[i];
                total_held += held->second[i];
            }
            if (total_now < total_held && !::testing::Test::HasFailure()) {
                table[name] = now;
                fell = true;
            }
        }
    // Checked again after the loop, because a rise in a later combination must also keep the file
    // from being rewritten.
    if (fell && !::testing::Test::HasFailure()) {
        write_table(table);
        printf("the traffic fell: %s holds the new figures\n", TRAFFIC_TABLE);
    }
}

}  // namespace

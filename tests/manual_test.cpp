// The built-in manual's form and shape, the help topic, next_line and the
// topic tables.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "manual/manual.h"
#include "manual/topic_tables.h"

namespace {

// Checks the manual data by two routes: parse_block splits a block into titles and lines with its
// own loops, and the result is held against fixed sizes and against what build_topic_tables makes
// of the same bytes. next_line is tried on the help text and on a small block written out by hand,
// where byte positions can be counted. The tables are built with the allocator passed in, and the
// tests free them after a successful build.
struct topic_view {
    std::string title;
    std::vector<std::string> lines;
};

// Reads the block independently of the program's own walk.
std::vector<topic_view> parse_block(const uint8_t* block, size_t size, size_t* end) {
    std::vector<topic_view> topics;
    size_t n = block[0] | block[1] << 8, i = 2;
    for (size_t t = 0; t < n; ++t) {
        topic_view v;
        while (block[i] != 0) v.title += static_cast<char>(block[i++]);
        ++i;
        // A topic has at least one line, so the end mark is looked for after a line has been read.
        // An empty first line is then an ordinary line, a lone zero byte.
        do {
            std::string line;
            while (block[i] != 0) line += static_cast<char>(block[i++]);
            ++i;
            v.lines.push_back(line);
        } while (block[i] != TOPIC_END);
        ++i;
        topics.push_back(v);
        EXPECT_LE(i, size);
    }
    *end = i;
    return topics;
}

// The zero byte after each line counts, TOPIC_END does not: lines "a", "" and "bc" make 2 + 1 + 3
// = 6.
size_t text_bytes(const topic_view& t) {
    size_t n = 0;
    for (const auto& l : t.lines) n += l.size() + 1;
    return n;
}

TEST(ManualShape, TheBuiltInBlockHasItsShape) {
    size_t end = 0;
    std::vector<topic_view> topics = parse_block(manual_data, manual_data_size, &end);
    EXPECT_EQ(manual_data[0], 0x0E);
    EXPECT_EQ(manual_data[1], 0x00);
    EXPECT_EQ(manual_data_size, 32502u);
    EXPECT_EQ(end, manual_data_size) << "nothing after the last topic";
    ASSERT_EQ(topics.size(), 14u);

    // The minima start above any size in the manual, so the first topic replaces them.
    size_t lines = 0, long_lines = 0, min_lines = 999, max_lines = 0, min_bytes = 99999, max_bytes = 0;
    size_t min_title = 999, max_title = 0;
    for (size_t t = 0; t < topics.size(); ++t) {
        const topic_view& v = topics[t];
        SCOPED_TRACE("topic " + std::to_string(t + 1));
        lines += v.lines.size();
        min_lines = std::min(min_lines, v.lines.size());
        max_lines = std::max(max_lines, v.lines.size());
        min_bytes = std::min(min_bytes, text_bytes(v));
        max_bytes = std::max(max_bytes, text_bytes(v));
        min_title = std::min(min_title, v.title.size());
        max_title = std::max(max_title, v.title.size());
        EXPECT_FALSE(v.lines.front().empty()) << "first line";
        // Topics 1 to 13 end with an empty line; the last one, index 13, does not.
        EXPECT_EQ(v.lines.back().empty(), t < 13) << "last line";
        for (const auto& l : v.lines) {
            EXPECT_LE(l.size(), 77u);
            if (l.size() == 77) {
                ++long_lines;
                EXPECT_EQ(l.back(), ' ') << "a 77th character is a blank";
            }
            for (char c : l) EXPECT_TRUE(c >= 0x20 && c <= 0x7E) << int(c);
        }
        for (char c : v.title) EXPECT_TRUE(c >= 0x20 && c <= 0x7E);
    }
    EXPECT_EQ(lines, 625u);
    EXPECT_EQ(long_lines, 7u);
    EXPECT_EQ(min_lines, 15u);
    EXPECT_EQ(max_lines, 88u);
    EXPECT_EQ(min_bytes, 752u);
    EXPECT_EQ(max_bytes, 4526u);
    EXPECT_EQ(min_title, 11u);
    EXPECT_EQ(max_title, 51u);
    EXPECT_EQ(topics[13].lines.size(), 57u) << "the form";
}

TEST(ManualShape, TheHelpTopicCharacterForCharacter) {
    const struct {
        const char* text;
        size_t length;
    } lines[] = {
        {"  Press ESC to leave help", 25},
        {"", 0},
        {"  Key           Function", 24},
        {"  ------------- ----------------------------------------------------------", 74},
        {"  F1            View this help screen", 37},
        {"  ESC           Exit program (or help)", 38},
        {"  DOWN ARROW    Scroll window down one line", 43},
        {"  UP ARROW      Scroll window up one line", 41},
        {"  PGDN          View next page of window text", 45},
        {"  PGUP          View previous page of window text", 49},
        {"  HOME          Go to first line of window text", 47},
        {"  END           Go to last line of window text", 46},
        {"  F10           View topic list and choose topic", 48},
        {"  RIGHT ARROW   Go to next topic", 32},
        {"  LEFT ARROW    Go to previous topic", 36},
        {"  P             Print current topic to printer", 46},
        {"  !             Print all topics to printer (entire manual)", 59},
        {"  $             Print all topics to the file DR_VOSK.DOC", 56},
    };
    EXPECT_STREQ(help_title, "HELP: HOW TO USE THIS PROGRAM");
    const char* p = help_text;
    for (const auto& l : lines) {
        EXPECT_STREQ(p, l.text);
        EXPECT_EQ(strlen(p), l.length);
        // p moves from line to line by next_line alone, so a wrong step shows as a wrong text on
        // the next round.
        next_line(p);
    }
    // Without the cast, a platform with signed char would read the 0x80 byte as -128, which does
    // not equal TOPIC_END.
    EXPECT_EQ(static_cast<uint8_t>(*p), TOPIC_END);
    // The lengths above add up to 746, and 18 zero bytes make 764; the end mark is the 765th byte.
    EXPECT_EQ(p - help_text, 764);
    EXPECT_EQ(help_text_size, 765u);
}

// A fixture block: "One" with lines "a", "" and "bc"; "Two" whose first line
// is empty; "Three" with a single line.
const uint8_t fixture[] = {3, 0,
                           'O', 'n', 'e', 0, 'a', 0, 0, 'b', 'c', 0, TOPIC_END,
                           'T', 'w', 'o', 0, 0, 'x', 0, TOPIC_END,
                           'T', 'h', 'r', 'e', 'e', 0, 'z', 0, TOPIC_END};

TEST(NextLine, StepsFromEachKindOfStart) {
    const char* base = reinterpret_cast<const char*>(fixture);
    // Every case follows one rule: go one past the next zero byte. From TOPIC_END at 12 that runs
    // over the title Two and its zero at 16 to 17, so a loop over one topic has to test for
    // TOPIC_END before it steps again.
    const struct {
        const char* name;
        int from, to;
    } cases[] = {
        {"a line start to the next line", 6, 8},
        {"an empty line moves one byte", 8, 9},
        {"the last line stops on TOPIC_END", 9, 12},
        {"a title to the first line", 2, 6},
        {"TOPIC_END to the next topic's first line", 12, 17},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const char* p = base + c.from;
        next_line(p);
        EXPECT_EQ(p - base, c.to);
    }
}

TEST(TopicTables, TheBuiltInManual) {
    topic_tables t;
    ASSERT_TRUE(build_topic_tables(manual_data, &t, std::malloc, std::free));
    // Fourteen topics plus the help topic, which takes entry 0, so entry i is topic i of the
    // block.
    EXPECT_EQ(t.topic_count, 15);
    EXPECT_STREQ(t.title_table[0], "HELP: HOW TO USE THIS PROGRAM");
    EXPECT_EQ(t.text_table[0], help_text);
    size_t end = 0;
    std::vector<topic_view> topics = parse_block(manual_data, manual_data_size, &end);
    for (int i = 1; i < 15; ++i) {
        EXPECT_EQ(t.title_table[i], topics[static_cast<size_t>(i - 1)].title);
        EXPECT_EQ(t.text_table[i], topics[static_cast<size_t>(i - 1)].lines[0]);
        // Compares addresses: the tables point into the block and copy no text, so the block has
        // to outlive them.
        EXPECT_EQ(t.text_table[i], t.title_table[i] + strlen(t.title_table[i]) + 1);
    }
    EXPECT_EQ(std::string(t.title_table[14]), topics[13].title) << "entry 14 is the form";
    std::free(t.title_table);
    std::free(t.text_table);
}

TEST(TopicTables, AFixtureWithAnEmptyFirstLineAndAOneLineTopic) {
    topic_tables t;
    ASSERT_TRUE(build_topic_tables(fixture, &t, std::malloc, std::free));
    const char* base = reinterpret_cast<const char*>(fixture);
    EXPECT_EQ(t.topic_count, 4);
    EXPECT_EQ(t.title_table[1] - base, 2);
    EXPECT_EQ(t.text_table[1] - base, 6);
    EXPECT_EQ(t.title_table[2] - base, 13);
    EXPECT_EQ(t.text_table[2] - base, 17) << "at the empty first line";
    EXPECT_EQ(t.title_table[3] - base, 21);
    EXPECT_EQ(t.text_table[3] - base, 27);
    std::free(t.title_table);
    std::free(t.text_table);
}

// Grants odd calls and refuses even ones. The counter lives on between uses, so a use that makes
// an odd number of calls would turn the order round for the next.
void* refuse_after_one(size_t size) {
    static int calls = 0;
    return ++calls % 2 == 0 ? nullptr : std::malloc(size);
}

TEST(TopicTables, AFailedAllocationLeavesNothingAllocated) {
    topic_tables t;
    // This build gets its first table and is refused the second; the build below is refused at
    // once.
    EXPECT_FALSE(build_topic_tables(fixture, &t, refuse_after_one, std::free));
    EXPECT_EQ(t.text_table, nullptr);
    EXPECT_FALSE(build_topic_tables(fixture, &t, [](size_t) -> void* { return nullptr; }, std::free));
}

}  // namespace

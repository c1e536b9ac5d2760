// Small manual blocks made in the test, for shapes the built-in manual
// does not have.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct fixture_topic {
    std::string title;
    std::vector<std::string> lines;
};

std::vector<uint8_t> make_manual(const std::vector<fixture_topic>& topics);

// n topics titled "Topic 1"... each of the given number of lines "line k".
std::vector<uint8_t> make_manual(int topics, int lines_each);

// The lines of topic t (1-based) of a block, read independently.
std::vector<std::string> block_lines(const uint8_t* block, int topic);
std::string block_title(const uint8_t* block, int topic);
// Offset of line k (from 0) of topic t in its text; k = line count gives the
// end position.
int16_t line_offset(const uint8_t* block, int topic, int k);

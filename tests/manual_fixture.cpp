// Building and reading manual blocks byte by byte, apart from the program.
#include "manual_fixture.h"

// Writes a block as a two-byte topic count, low byte first, then for each topic its title and
// lines, each ended by a zero byte, and 0x80 to close the topic. The readers find their way by
// searching for those two marks, so texts must contain neither. Topics are counted from 1, and the
// topic asked for must exist.
std::vector<uint8_t> make_manual(const std::vector<fixture_topic>& topics) {
    std::vector<uint8_t> block = {static_cast<uint8_t>(topics.size() & 0xFF), static_cast<uint8_t>(topics.size() >> 8)};
    for (const auto& t : topics) {
        block.insert(block.end(), t.title.begin(), t.title.end());
        block.push_back(0);
        for (const auto& l : t.lines) {
            block.insert(block.end(), l.begin(), l.end());
            block.push_back(0);
        }
        block.push_back(0x80);
    }
    return block;
}

std::vector<uint8_t> make_manual(int topics, int lines_each) {
    std::vector<fixture_topic> list;
    for (int t = 1; t <= topics; ++t) {
        fixture_topic topic{"Topic " + std::to_string(t), {}};
        for (int k = 1; k <= lines_each; ++k) topic.lines.push_back("line " + std::to_string(k));
        list.push_back(topic);
    }
    return make_manual(list);
}

namespace {

// Position of topic t's title in the block.
size_t topic_start(const uint8_t* block, int topic) {
    size_t i = 2;
    for (int t = 1; t < topic; ++t) {
        while (block[i] != 0x80) ++i;
        ++i;
    }
    return i;
}

}  // namespace

std::string block_title(const uint8_t* block, int topic) {
    return reinterpret_cast<const char*>(block + topic_start(block, topic));
}

std::vector<std::string> block_lines(const uint8_t* block, int topic) {
    size_t i = topic_start(block, topic);
    while (block[i] != 0) ++i;
    ++i;
    std::vector<std::string> lines;
    // The mark is looked for at the start of a line, so a topic without lines gives an empty list.
    while (block[i] != 0x80) {
        std::string line = reinterpret_cast<const char*>(block + i);
        lines.push_back(line);
        i += line.size() + 1;
    }
    return lines;
}

int16_t line_offset(const uint8_t* block, int topic, int k) {
    std::vector<std::string> lines = block_lines(block, topic);
    int offset = 0;
    for (int i = 0; i < k; ++i) offset += static_cast<int>(lines[static_cast<size_t>(i)].size()) + 1;
    return static_cast<int16_t>(offset);
}

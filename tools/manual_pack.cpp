// Builds the manual's byte block from its plain-text topic files (first line
// the title, then one line per stored line) and refuses a broken source with
// a message that names the topic and the line.
//
//   manual_pack [--builtin] OUTPUT.cpp TOPIC.txt...
//
// --builtin also holds the source to the shape of the program's own manual.
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

// Holds one source file's text with the newlines already taken off. The title is kept apart from
// the lines, so lines[0] is the second row of the file.
struct topic {
    std::string file;
    std::string title;
    std::vector<std::string> lines;
    // Size of the stored lines in the block, each with its closing zero byte. Lines "ab" and ""
    // give 3 + 1 = 4. The title and the topic's end mark are not in it.
    size_t text_bytes() const {
        size_t n = 0;
        for (const auto& l : lines) n += l.size() + 1;
        return n;
    }
};

// Counts problems over all topics. Checks go on after a refusal, so one run reports as many as it
// can, and main writes the output only while this is still 0.
int failures = 0;

void refuse(const topic& t, int topic_number, int line, const std::string& what) {
    if (line > 0)
        fprintf(stderr, "%s:%d: topic %d, line %d: %s\n", t.file.c_str(), line + 1, topic_number, line, what.c_str());
    else if (line == 0)
        fprintf(stderr, "%s:1: topic %d, title: %s\n", t.file.c_str(), topic_number, what.c_str());
    else
        fprintf(stderr, "%s: topic %d: %s\n", t.file.c_str(), topic_number, what.c_str());
    ++failures;
}

void refuse_manual(const std::string& what) {
    fprintf(stderr, "manual: %s\n", what.c_str());
    ++failures;
}

bool read_topic(const std::string& file, topic* t) {
    std::ifstream in(file, std::ios::binary);
    if (!in) {
        fprintf(stderr, "%s: cannot read\n", file.c_str());
        ++failures;
        return false;
    }
    std::stringstream all;
    all << in.rdbuf();
    std::string text = all.str();
    t->file = file;
    // Only one final newline goes, so a stored empty last line needs two of them in the file:
    // "T\na\n\n" becomes the title T and the lines "a" and "". check_builtin relies on this for
    // its rule about last lines.
    if (!text.empty() && text.back() == '\n') text.pop_back();
    std::vector<std::string> rows;
    size_t start = 0;
    while (true) {
        size_t end = text.find('\n', start);
        // The piece after the last newline is a row too, even when it is empty.
        rows.push_back(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
        if (end == std::string::npos) break;
        start = end + 1;
    }
    if (text.empty()) rows.clear();
    if (!rows.empty()) {
        t->title = rows[0];
        t->lines.assign(rows.begin() + 1, rows.end());
    }
    return true;
}

// The rules every manual follows.
void check_topic(const topic& t, int number) {
    if (t.title.empty()) refuse(t, number, -1, "the topic is empty: it has no title");
    if (t.lines.empty()) refuse(t, number, -1, "the topic is empty: it has no lines");
    // Reports just the first bad byte of a string; the return leaves the lambda, not check_topic,
    // so the length checks still run.
    auto check_text = [&](const std::string& s, int line) {
        for (size_t i = 0; i < s.size(); ++i) {
            // Plain char may be signed; without the cast a byte such as 0xE9 could turn negative
            // and print wrongly.
            unsigned char b = static_cast<unsigned char>(s[i]);
            // This also keeps 0 and 0x80 out of the text, the two bytes write_block uses as end
            // marks. Tabs and the carriage return of a CRLF file are refused as well.
            if (b < 0x20 || b > 0x7E) {
                char what[96];
                snprintf(what, sizeof what, "byte 0x%02X at column %zu is not a printable character", b, i + 1);
                refuse(t, number, line, what);
                return;
            }
        }
    };
    check_text(t.title, 0);
    if (t.title.size() > 76) refuse(t, number, 0, "title of " + std::to_string(t.title.size()) + " characters is longer than 76");
    for (size_t i = 0; i < t.lines.size(); ++i) {
        const std::string& l = t.lines[i];
        int line = static_cast<int>(i) + 1;
        check_text(l, line);
        // A line of 77 passes only if it ends in a blank; 78 characters fail whatever the last one
        // is.
        if (l.size() > 77 || (l.size() == 77 && l.back() != ' '))
            refuse(t, number, line, "line of " + std::to_string(l.size()) + " characters is longer than 76" +
                                        (l.size() == 77 ? " (a 77th character must be a blank)" : ""));
    }
}

// The shape of the program's own manual.
void check_builtin(const std::vector<topic>& topics) {
    // Stops here because the form is read as topics[13] further down.
    if (topics.size() != 14) {
        refuse_manual("has " + std::to_string(topics.size()) + " topics, not 14");
        return;
    }
    // The block count starts at 2 for the topic count that write_block puts in front.
    size_t lines = 0, block = 2, long_lines = 0;
    size_t min_lines = 1000, max_lines = 0, min_bytes = 100000, max_bytes = 0, min_title = 1000, max_title = 0;
    for (size_t i = 0; i < topics.size(); ++i) {
        const topic& t = topics[i];
        int number = static_cast<int>(i) + 1;
        size_t n = t.lines.size(), bytes = t.text_bytes();
        lines += n;
        // Must follow the layout in write_block: title, zero, lines, end mark. A title of 11 with
        // 752 bytes of text adds 11 + 1 + 752 + 1 = 765.
        block += t.title.size() + 1 + bytes + 1;
        min_lines = std::min(min_lines, n), max_lines = std::max(max_lines, n);
        min_bytes = std::min(min_bytes, bytes), max_bytes = std::max(max_bytes, bytes);
        min_title = std::min(min_title, t.title.size()), max_title = std::max(max_title, t.title.size());
        if (n < 15 || n > 88) refuse(t, number, -1, "has " + std::to_string(n) + " lines, outside 15 to 88");
        if (bytes < 752 || bytes > 4526)
            refuse(t, number, -1, "has " + std::to_string(bytes) + " bytes of text, outside 752 to 4526");
        if (t.title.size() < 11 || t.title.size() > 51)
            refuse(t, number, 0, "title of " + std::to_string(t.title.size()) + " characters, outside 11 to 51");
        for (const auto& l : t.lines) long_lines += l.size() == 77;
        // front() and back() need at least one line; check_topic has already refused the empty
        // topic.
        if (n == 0) continue;
        if (t.lines.front().empty()) refuse(t, number, 1, "the first line is empty");
        bool last_empty = t.lines.back().empty();
        if (number < 14 && !last_empty) refuse(t, number, static_cast<int>(n), "the last line must be empty");
        if (number == 14 && last_empty) refuse(t, number, static_cast<int>(n), "the form's last line must not be empty");
    }
    if (topics[13].lines.size() != 57) refuse(topics[13], 14, -1, "the form has " + std::to_string(topics[13].lines.size()) + " lines, not 57");
    if (lines != 625) refuse_manual("has " + std::to_string(lines) + " lines in all, not 625");
    if (block != 32502) refuse_manual("block of " + std::to_string(block) + " bytes, not 32502");
    if (long_lines != 7) refuse_manual("has " + std::to_string(long_lines) + " lines of 77 characters, not 7");
    // The limits in the loop bound each topic; these three checks also require that both ends of
    // each range occur. If both are missed, the message names the lower one.
    if (min_lines != 15 || max_lines != 88) refuse_manual("no topic reaches " + std::string(min_lines != 15 ? "15" : "88") + " lines");
    if (min_bytes != 752 || max_bytes != 4526) refuse_manual("no topic reaches " + std::string(min_bytes != 752 ? "752" : "4526") + " bytes");
    if (min_title != 11 || max_title != 51) refuse_manual("no title reaches " + std::string(min_title != 11 ? "11" : "51") + " characters");
}

bool write_block(const std::string& output, const std::vector<topic>& topics) {
    // The topic count goes low byte first: 14 topics give 14, 0.
    std::vector<unsigned char> block = {static_cast<unsigned char>(topics.size() & 0xFF),
                                        static_cast<unsigned char>(topics.size() >> 8)};
    for (const auto& t : topics) {
        block.insert(block.end(), t.title.begin(), t.title.end());
        block.push_back(0);
        for (const auto& l : t.lines) {
            block.insert(block.end(), l.begin(), l.end());
            block.push_back(0);
        }
        // Ends the topic. An empty line is a lone zero byte, so a zero could not mark the end.
        block.push_back(0x80);
    }
    std::ofstream out(output, std::ios::binary);
    out << "// Generated from the manual's topic files; edit those instead.\n"
           "#include \"manual/manual.h\"\n\nconst uint8_t manual_data[] = {";
    for (size_t i = 0; i < block.size(); ++i) {
        if (i % 16 == 0) out << "\n   ";
        // As an unsigned char the byte would be written as a character, not as a number.
        out << ' ' << static_cast<int>(block[i]) << ',';
    }
    out << "\n};\n\nconst size_t manual_data_size = sizeof manual_data;\n";
    return static_cast<bool>(out);
}

}  // namespace

int main(int argc, char** argv) {
    int first = 1;
    bool builtin = argc > 1 && strcmp(argv[1], "--builtin") == 0;
    if (builtin) ++first;
    // first is the index of OUTPUT, and at least one topic must follow it.
    if (argc - first < 2) {
        fprintf(stderr, "usage: manual_pack [--builtin] OUTPUT.cpp TOPIC.txt...\n");
        return 2;
    }
    std::vector<topic> topics;
    for (int i = first + 1; i < argc; ++i) {
        topic t;
        if (read_topic(argv[i], &t)) {
            check_topic(t, static_cast<int>(topics.size()) + 1);
            topics.push_back(t);
        }
    }
    if (builtin) check_builtin(topics);
    // The output file is not opened before this point, so a refused source leaves an earlier one
    // as it was.
    if (failures > 0) {
        fprintf(stderr, "manual_pack: the manual was not built (%d problem%s)\n", failures, failures == 1 ? "" : "s");
        return 1;
    }
    if (!write_block(argv[first], topics)) {
        fprintf(stderr, "manual_pack: cannot write %s\n", argv[first]);
        return 1;
    }
    return 0;
}

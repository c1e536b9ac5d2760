// Small helpers the test binaries share: a file's bytes, and a printout
// with its page headers taken out.
#pragma once

#include <fstream>
#include <sstream>
#include <string>

inline std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// A whole-manual printout as the export has it: no page headers, no
// closing form feed.
inline std::string without_page_headers(std::string printed) {
    if (!printed.empty() && printed.back() == '\f') printed.pop_back();
    for (int page = 2; page < 100; ++page) {
        std::string header = "\f\n" + std::string(71, ' ') + "Page " + std::to_string(page) + "\r\n\n";
        size_t at = printed.find(header);
        if (at != std::string::npos) printed.erase(at, header.size());
    }
    return printed;
}

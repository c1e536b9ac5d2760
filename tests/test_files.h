// Small helpers the test binaries share: a file's bytes, a printout with
// its page headers taken out, and a scratch folder.
#pragma once

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>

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

// A folder of its own under /tmp, removed with all it holds at the end.
struct scratch_folder {
    std::string path;
    scratch_folder() {
        char dir[] = "/tmp/leafturn-test-XXXXXX";
        path = mkdtemp(dir) != nullptr ? dir : "/nonexistent";
    }
    ~scratch_folder() {
        std::string rm = "rm -rf '" + path + "'";
        if (system(rm.c_str()) != 0) {
        }
    }
    scratch_folder(const scratch_folder&) = delete;
    scratch_folder& operator=(const scratch_folder&) = delete;
};

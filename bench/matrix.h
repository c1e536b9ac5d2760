// The wide comparison of the program with less and a curses text box.
#pragma once

#include <string>

// Prints the matrix for the export text (written in scratch) and the cells
// over 1.0; true when there are none. Only terminal types and sizes ("80x25")
// that contain term_filter and size_filter are measured, when given.
bool bench_matrix(const std::string& text, const std::string& scratch, const std::string& term_filter,
                  const std::string& size_filter);

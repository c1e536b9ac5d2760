// The built-in manual: a constant block of topics, the help topic held
// apart, and the one primitive that steps through their text.
//
// Block: topic count N (two bytes, low first), then N topics, each a title
// and its NUL, lines each with its NUL, and TOPIC_END.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

constexpr uint8_t TOPIC_END = 0x80;

extern const uint8_t manual_data[];
extern const size_t manual_data_size;

extern const char help_title[];
extern const char help_text[];  // 18 lines, then TOPIC_END
extern const size_t help_text_size;

// Steps p past the next NUL: from a line start to the next line (or the
// topic's TOPIC_END), from a title to the first line.
inline void next_line(const char*& p) { p += strlen(p) + 1; }

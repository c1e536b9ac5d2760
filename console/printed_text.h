// What one printf call puts on standard output, formatted the same way by
// both consoles: cut to the buffer, a failed format printing nothing.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <cstdio>

namespace con {

constexpr size_t PRINTED_MAX = 256;  // the longest text one printf writes, its end included

struct printed_text {
    char text[PRINTED_MAX];
    size_t length;
};

inline printed_text format_printed(const char* format, va_list args) {
    printed_text p;
    int n = vsnprintf(p.text, sizeof p.text, format, args);
    p.length = n < 0 ? 0 : static_cast<size_t>(n) < sizeof p.text ? static_cast<size_t>(n) : sizeof p.text - 1;
    return p;
}

}  // namespace con

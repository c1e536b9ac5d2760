// Tokens go in at the end and come out at the front; a push that does not
// fit is dropped whole, so the queue never holds half a token.
#include "request.h"

#include <cstdio>
#include <cstring>

char request_buffer[REQ_BUFFER];

void req_puts(const char* text) {
    if (strlen(text) + strlen(request_buffer) >= REQ_BUFFER - 1) return;
    static const char sep[2] = {REQ_SEP, '\0'};
    strcat(request_buffer, text);
    strcat(request_buffer, sep);
}

void req_putn(int16_t n) {
    // Three characters and the terminator: wider numbers would not fit.
    if (n < -99 || n > 999) return;
    char scratch[4];
    snprintf(scratch, sizeof scratch, "%d", n);
    req_puts(scratch);
}

char* req_gets(char* dest, int16_t max) {
    int length = 0;
    while (request_buffer[length] != '\0' && request_buffer[length] != REQ_SEP) ++length;
    int copied = length < max ? length : (max > 0 ? max : 0);
    memcpy(dest, request_buffer, static_cast<size_t>(copied));
    dest[copied] = '\0';
    if (request_buffer[0] == '\0') return dest;
    // The whole token goes, with its separator, even when it was cut.
    int removed = request_buffer[length] == REQ_SEP ? length + 1 : length;
    memmove(request_buffer, request_buffer + removed, strlen(request_buffer + removed) + 1);
    return dest;
}

int16_t req_getn() {
    int16_t result = -1;
    char token[4];
    req_gets(token, 3);
    // The "%d" rule: blanks, an optional sign, then at least one digit.
    const char* p = token;
    while (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\r' || *p == '\f' || *p == '\v') ++p;
    int sign = 1;
    if (*p == '+' || *p == '-') sign = *p++ == '-' ? -1 : 1;
    if (*p < '0' || *p > '9') return result;
    int value = 0;
    while (*p >= '0' && *p <= '9') value = value * 10 + (*p++ - '0');
    return static_cast<int16_t>(sign * value);
}

void req_reset() { request_buffer[0] = '\0'; }

// The request buffer: one shared queue of text tokens through which windows
// ask each other for data. Numbers travel as decimal text.
#pragma once

#include <cstdint>

constexpr char REQ_SEP = 127;   // ends every token
constexpr int REQ_BUFFER = 80;  // 79 characters and the terminator

extern char request_buffer[REQ_BUFFER];

void req_puts(const char* text);  // dropped whole when it does not fit
void req_putn(int16_t n);         // -99 to 999; others are dropped
char* req_gets(char* dest, int16_t max);
int16_t req_getn();               // -1 when no number comes first

void req_reset();

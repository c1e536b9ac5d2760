// Key input: one code per key, extended keys as 256 + scan code. Ctrl-B
// ends the program here; Ctrl-A writes the version banner.
#pragma once

#include <cstdint>

constexpr int16_t KEY_CTRL_A = 1;
constexpr int16_t KEY_CTRL_B = 2;
constexpr int16_t KEY_ENTER = 13;
constexpr int16_t KEY_ESC = 27;
constexpr int16_t KEY_F1 = 315;
constexpr int16_t KEY_F10 = 324;
constexpr int16_t KEY_HOME = 327;
constexpr int16_t KEY_UP = 328;
constexpr int16_t KEY_PGUP = 329;
constexpr int16_t KEY_LEFT = 331;
constexpr int16_t KEY_RIGHT = 333;
constexpr int16_t KEY_END = 335;
constexpr int16_t KEY_DOWN = 336;
constexpr int16_t KEY_PGDN = 337;

// 52 characters and a carriage return.
extern const char version_banner[];

int16_t get_key();

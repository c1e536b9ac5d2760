// Checks the terminal tests share about what the program leaves behind.
#pragma once

#include <gtest/gtest.h>

#include "pty_harness.h"

// The terminal as the program must leave it: canonical, echo, signal keys,
// the cursor shown, the normal screen.
inline void expect_restored(const pty_session& s) {
    struct termios t = s.modes();
    EXPECT_TRUE(t.c_lflag & ICANON) << "canonical mode";
    EXPECT_TRUE(t.c_lflag & ECHO) << "echo";
    EXPECT_TRUE(t.c_lflag & ISIG) << "signal keys";
    EXPECT_TRUE(s.cursor_visible()) << "cursor shown";
    EXPECT_FALSE(s.alt_screen()) << "back on the normal screen";
}

// The desktop: its top bar and shaded background at several screen sizes.
#include <gtest/gtest.h>

#include <cstring>

#include "browser/desktop.h"
#include "console/console.h"
#include "program.h"
#include "window/manager.h"
#include "window/palette.h"

namespace {

// Stands in for the viewer: the run ends when the desktop opens it, with
// the desktop on the screen.
void stop_at_layout(uint8_t op, window*, void**) {
    // Status 5 comes back from run_program, so a test that expects it also proves that the desktop
    // got as far as asking for the viewer's layout.
    if (op == OP_LAYOUT) con::exit(5);
}

TEST(Desktop, TopBarAndBackgroundBySize) {
    const struct {
        int rows, cols;
        // The title needs 71 columns: at 70 it is left out whole, not cut short.
        bool title;
        // The 29 characters of key help end at the last column, so they start at cols - 29: 80
        // gives 51, 40 gives 11.
        int keys_at;
    } cases[] = {{25, 80, true, 51}, {25, 40, false, 11}, {50, 80, true, 51}, {25, 71, true, 42},
                 {25, 70, false, 41}, {25, 127, true, 98}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.cols) + "x" + std::to_string(c.rows));
        fresh_program(c.rows, c.cols);
        module_table[MOD_VIEWER] = stop_at_layout;
        EXPECT_EQ(run_program(), 5);
        std::string top = headless::row_text(0);
        std::string expected(static_cast<size_t>(c.cols), ' ');
        // Each replacement puts in as many characters as it takes out, so the expected row stays
        // c.cols long.
        if (c.title) expected.replace(0, strlen(desktop_title), desktop_title);
        expected.replace(static_cast<size_t>(c.keys_at), 29, "F1=Help  F10=Topics  ESC=Exit");
        EXPECT_EQ(top, expected);
        for (int col = 0; col < c.cols; ++col) EXPECT_EQ(headless::attr_at(col, 0), 0x4E);
        for (int row = 1; row < c.rows; ++row) {
            EXPECT_EQ(headless::row_text(row), std::string(static_cast<size_t>(c.cols), '\xB1')) << row;
            // The shading is compared over the full width, its attribute at the last column only.
            EXPECT_EQ(headless::attr_at(c.cols - 1, row), 0x23);
        }
    }
}

TEST(Desktop, MonochromeAttributes) {
    fresh_program(25, 80, 7);
    module_table[MOD_VIEWER] = stop_at_layout;
    EXPECT_EQ(run_program(), 5);
    EXPECT_EQ(headless::attr_at(0, 0), 0x70);
    EXPECT_EQ(headless::attr_at(5, 10), 0x07);
}

TEST(Desktop, DestroyAndRequestLeaveReplyAndSlotAlone) {
    fresh_program();
    // Four different values, so that an overwritten x or height shows.
    module_reply.layout = {1, 2, 3, 4};
    // A made-up address, only compared and not followed here; the window is null too, so these
    // operations must work without one.
    void* slot = reinterpret_cast<void*>(0x1234);
    desktop_proc(OP_DESTROY, nullptr, &slot);
    desktop_proc(OP_REQUEST, nullptr, &slot);
    desktop_proc(9, nullptr, &slot);
    EXPECT_EQ(slot, reinterpret_cast<void*>(0x1234));
    EXPECT_EQ(module_reply.layout.x, 1);
    EXPECT_EQ(module_reply.layout.height, 4);
}

}  // namespace

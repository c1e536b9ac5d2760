// The screen record, set at start and again after the screen changes size.
#include "screen.h"

#include "console/console.h"

screen_info_record screen_info;

void screen_record() {
    con::text_info info;
    con::gettextinfo(&info);
    screen_info.video_mode = info.video_mode;
    screen_info.screen_height = static_cast<int8_t>(info.screen_height);
    screen_info.screen_width = static_cast<int8_t>(info.screen_width);
}

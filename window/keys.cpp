// get_key: the two-step extended keys joined into one code.
#include "keys.h"

#include "console/console.h"
#include "window.h"

const char version_banner[] = "  LEAFTURN version 1.02 Dr. Vosk electronic manual  \r";
static_assert(sizeof version_banner - 1 == 53);

int16_t get_key() {
    int16_t code = static_cast<int16_t>(con::getch());
    win_forget_keys();  // the console forgot them as it took the key
    if (code == 0) code = static_cast<int16_t>(256 + con::getch());
    if (code == KEY_CTRL_B) con::exit(1);
    if (code == KEY_CTRL_A) {
        con::gotoxy(1, 1);
        con::printf("%s", version_banner);
    }
    return code;
}

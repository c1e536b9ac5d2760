// The program: the terminal, the modules, then the window manager.
#include "console/terminal.h"
#include "program_setup.h"

int main() {
    if (!con::terminal_start()) return 1;
    program_reset();
    win_main();
}

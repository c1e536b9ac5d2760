// The program: the terminal, the module table, then the window manager.
#include "console/terminal.h"
#include "desktop.h"
#include "topic_list.h"
#include "viewer.h"
#include "window/manager.h"

int main() {
    if (!con::terminal_start()) return 1;
    // Ids 2 and 3 have no module.
    module_table[MOD_TOPIC_LIST] = topic_list_proc;
    module_table[MOD_VIEWER] = viewer_proc;
    module_table[MOD_DESKTOP] = desktop_proc;
    win_main();
}

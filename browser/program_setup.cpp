// The program's module table and the reset of its shared state.
#include "program_setup.h"

#include "desktop.h"
#include "manual/manual.h"
#include "topic_list.h"
#include "viewer.h"
#include "window/palette.h"
#include "window/request.h"

const module_proc PROGRAM_MODULES[MODULE_COUNT] = {topic_list_proc, viewer_proc, nullptr, nullptr, desktop_proc};
static_assert(MOD_TOPIC_LIST == 0 && MOD_VIEWER == 1 && MOD_DESKTOP == 4, "the table is laid out by id");

void program_reset() {
    manager_reset();
    req_reset();
    palette = colour_palette;
    // Read only when the viewer is created, so another manual must be set after this reset and
    // before that window opens.
    viewer_manual = manual_data;
    // The null entries are copied too, clearing any procedure put in slots 2 and 3 since the last
    // reset.
    for (int id = 0; id < MODULE_COUNT; ++id) module_table[id] = PROGRAM_MODULES[id];
}

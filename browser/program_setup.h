// The program assembled: its modules by id, and a fresh start of all the
// state they share. The program, the tests, the benchmark and the fuzz
// target start it the same way.
#pragma once

#include "window/manager.h"

// The procedure of each module id; ids 2 and 3 have none.
extern const module_proc PROGRAM_MODULES[MODULE_COUNT];

// Puts the program's modules into the manager's table and resets what they
// share: the window stack and reply, the request buffer, the palette and the
// manual the viewer shows.
void program_reset();

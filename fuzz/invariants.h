// What must hold whenever the program waits for a key, whatever came before.
#pragma once

// Aborts, naming the broken rule, when one does not hold.
void check_invariants();

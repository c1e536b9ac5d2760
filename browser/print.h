// Printing and export: P and p print the current topic, ! the whole manual
// with a banner and numbered pages, $ writes the whole manual to a file.
#pragma once

#include <cstdint>

#include "viewer.h"
#include "window/window.h"

extern const char DOCUMENT_FILE[];      // "DR_VOSK.DOC"
extern const char FILE_ERROR[];         // shown when the file was not written
extern const char PRINT_ERROR[];        // shown when the printer lost the job

// Runs one job for "$", "!", "P" or "p"; returns at once for any other key.
void print_topics(int16_t key, window* win, const viewer_state* state);

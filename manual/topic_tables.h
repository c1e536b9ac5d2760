// The tables of topic titles and texts: entry 0 the help topic, entry i the
// i-th topic of a manual block.
#pragma once

#include <cstddef>
#include <cstdint>

struct topic_tables {
    int16_t topic_count;
    const char** title_table;
    const char** text_table;
};

// Allocates both tables with alloc and fills them; false when an
// allocation failed (nothing is then left allocated).
[[nodiscard]] bool build_topic_tables(const uint8_t* block, topic_tables* tables, void* (*alloc)(size_t),
                                      void (*release)(void*));

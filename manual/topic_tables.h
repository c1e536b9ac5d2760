// The tables of topic titles and texts: entry 0 the help topic, entry i the
// i-th topic of a manual block.
#pragma once

#include <cstddef>
#include <cstdint>

// The topic count of a block: its manual topics and the help topic.
int16_t topic_count_of(const uint8_t* block);

// Points the entries of both tables (topic_count_of(block) each) into the
// block and the help topic.
void fill_topic_tables(const uint8_t* block, const char** title_table, const char** text_table);

struct topic_tables {
    int16_t topic_count;
    const char** title_table;
    const char** text_table;
};

// Allocates both tables with alloc and fills them; false when an
// allocation failed (nothing is then left allocated).
[[nodiscard]] bool build_topic_tables(const uint8_t* block, topic_tables* tables, void* (*alloc)(size_t),
                                      void (*release)(void*));

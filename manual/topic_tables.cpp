// The table build walks the block topic by topic: title, lines, TOPIC_END.
#include "topic_tables.h"

#include "manual.h"

namespace {

// The topic count of a block: its manual topics and the help topic.
int16_t topic_count_of(const uint8_t* block) {
    return static_cast<int16_t>((block[0] | block[1] << 8) + 1);
}

// Points the entries of both tables (topic_count_of(block) each) into the
// block and the help topic.
void fill_topic_tables(const uint8_t* block, const char** title_table, const char** text_table) {
    int16_t count = topic_count_of(block);
    title_table[0] = help_title;
    text_table[0] = help_text;
    const char* cursor = reinterpret_cast<const char*>(block + 2);
    for (int i = 1; i < count; ++i) {
        title_table[i] = cursor;
        next_line(cursor);
        text_table[i] = cursor;
        // The first line is stepped over whatever it holds.
        do {
            next_line(cursor);
        } while (static_cast<uint8_t>(*cursor) != TOPIC_END);
        ++cursor;
    }
}

}  // namespace

bool build_topic_tables(const uint8_t* block, topic_tables* tables, void* (*alloc)(size_t),
                        void (*release)(void*)) {
    tables->topic_count = topic_count_of(block);
    size_t size = static_cast<size_t>(tables->topic_count) * sizeof(const char*);
    tables->text_table = static_cast<const char**>(alloc(size));
    if (tables->text_table == nullptr) return false;
    tables->title_table = static_cast<const char**>(alloc(size));
    if (tables->title_table == nullptr) {
        release(tables->text_table);
        tables->text_table = nullptr;
        return false;
    }
    fill_topic_tables(block, tables->title_table, tables->text_table);
    return true;
}

// The help topic: the viewer's keys, shown on F1 and printed by P there.
#include "manual.h"

const char help_title[] = "HELP: HOW TO USE THIS PROGRAM";

// Each line ends in its NUL; the topic ends in TOPIC_END.
const char help_text[] =
    "  Press ESC to leave help\0"
    "\0"
    "  Key           Function\0"
    "  ------------- ----------------------------------------------------------\0"
    "  F1            View this help screen\0"
    "  ESC           Exit program (or help)\0"
    "  DOWN ARROW    Scroll window down one line\0"
    "  UP ARROW      Scroll window up one line\0"
    "  PGDN          View next page of window text\0"
    "  PGUP          View previous page of window text\0"
    "  HOME          Go to first line of window text\0"
    "  END           Go to last line of window text\0"
    "  F10           View topic list and choose topic\0"
    "  RIGHT ARROW   Go to next topic\0"
    "  LEFT ARROW    Go to previous topic\0"
    "  P             Print current topic to printer\0"
    "  !             Print all topics to printer (entire manual)\0"
    "  $             Print all topics to the file DR_VOSK.DOC\0"
    "\x80";

const size_t help_text_size = sizeof help_text - 1;
static_assert(sizeof help_text - 1 == 765);

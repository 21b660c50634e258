// Compiled into every program file so that FileVersionText can read the version of an
// installed program without running it.
#include "fileversion.h"

extern "C" {
extern const char OrvaneVersionRecord[];
[[gnu::used]] const char OrvaneVersionRecord[] =
    ORVANE_VERSION_RECORD_MARKER ORVANE_VERSION_TEXT ";";
}

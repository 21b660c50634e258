// Compiled into every program file so that FileVersionText can read the version of an
// installed program without running it.
#include "fileversion.h"

#include <cstring>

extern "C" {
extern const char OrvaneVersionRecord[];
[[gnu::used]] const char OrvaneVersionRecord[] = "\x01ORVANE-FILE-VERSION:" ORVANE_VERSION_TEXT ";";
}

static_assert(sizeof(VersionRecordMarker) > 1);

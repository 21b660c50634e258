#pragma once

#include <QString>

// The version record every program of the project carries in its file: a marker followed by
// the four version numbers, embedded by the build.
#define ORVANE_VERSION_RECORD_MARKER "\x01ORVANE-FILE-VERSION:"
inline constexpr char VersionRecordMarker[] = ORVANE_VERSION_RECORD_MARKER;

// The version of the running program file: four numbers joined by points, or "0".
[[nodiscard]] QString FileVersionText();

// The version of any program file, read from its embedded record; "0" when the file cannot be
// read or carries no record.
[[nodiscard]] QString FileVersionTextOf(const QString &programFile);

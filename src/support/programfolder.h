#pragma once

#include <QString>

// The folder of the running program file, with a trailing separator.
[[nodiscard]] QString ProgramFolder();

// `folder` with exactly one trailing '/'.
[[nodiscard]] QString WithTrailingSeparator(const QString &folder);

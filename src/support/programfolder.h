#pragma once

#include <QString>

// The folder of the running program file, with a trailing separator.
QString ProgramFolder();

// `folder` with exactly one trailing '/'.
QString WithTrailingSeparator(const QString &folder);

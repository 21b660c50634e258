#pragma once

#include <QString>
#include <QStringList>

// Checks every include of the sources under `sourceRoot` against the layer rules in
// `rulesText` (the format of src/layers.txt). `coreFiles` are the core library's sources,
// relative to `sourceRoot`; `qtHeadersDir` holds one folder per Qt module. Returns one line per
// include that breaks a rule, empty when none does.
QStringList CheckLayers(const QString &sourceRoot, const QString &rulesText,
                        const QStringList &coreFiles, const QString &qtHeadersDir);

// The sources listed in the add_library(NAME ...) call of a CMakeLists.txt text.
QStringList LibrarySources(const QString &cmakeText, const QString &library);

// The sources of every core library that the rules name, listed in a CMakeLists.txt text.
QStringList CoreSources(const QString &cmakeText, const QString &rulesText);

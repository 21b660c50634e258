#pragma once

#include <QString>

#include <cstddef>
#include <cstdint>
#include <string>

// What every fuzz target shares: the application object, text from the raw input, one
// scratch folder per process and the failure report.

// Outside text arrives as UTF-8 (a page, an answer) or, for the text routines, as raw UTF-16
// code units so that lone surrogates reach them too.
QString Utf8Text(const std::string &bytes);
QString Utf16Text(const std::string &bytes);

// A folder made once per process under the system's temporary folder, removed at exit.
QString ScratchFolder();

// True when `path` names an entry directly inside `folder` (no "..", no separator in the name).
bool DirectlyInside(const QString &path, const QString &folder);

// Prints what broke and the values involved, then aborts so libFuzzer keeps the input.
[[noreturn]] void FuzzFail(const char *what, const QString &detail = {});

#define FUZZ_CHECK(condition, detail)                                                              \
    do {                                                                                           \
        if (!(condition))                                                                          \
            FuzzFail(#condition, detail);                                                          \
    } while (false)

#pragma once

#include "packagelayout.h"

#include <QString>

// Writes one item line to the data package `fileName`: when `exists` is false the file is
// created (or replaced) with the FF FE byte-order mark, the header of `format`, CR LF and the
// line; otherwise CR LF and the line are appended. Every ItemLineMarker becomes a TAB; the text
// goes out as UTF-16LE and the file never ends with CR LF. Returns the error text, empty on
// success; a failed write leaves the file as it was. Only a regular file is written: a path
// that names anything else (a folder, a pipe, a device) is an error and nothing is written.
//
// An append is journalled: the package's size and a fingerprint of its last bytes are written
// through to the journal beside it before the line goes out, and the journal is removed once
// the line is on the disk. A journal that is still there at the next append was left by a
// program killed in the middle of a write, whose row was never marked downloaded: the package
// is cut back to that size first, when it still ends as recorded and a line begins there (a
// file put under its name since is never cut). A journal that is no regular file of its own
// (a folder, a link) is never followed: the append is refused.
[[nodiscard]] QString ExportCSV5_5(const QString &line, const QString &fileName, bool exists,
                                   PackageFormat format);

// The journal of the package `fileName`.
[[nodiscard]] QString PackageJournalPath(const QString &fileName);

// The size the package `fileName` had before an append that a killed program left unfinished,
// which the next append cuts off again; -1 when there is none.
[[nodiscard]] qint64 UnfinishedAppendStart(const QString &fileName);

// Records the size of the package `fileName` and the fingerprint of its end in its journal,
// made anew and written through to the disk, as the writer does before every append. Returns
// the error text, empty on success.
[[nodiscard]] QString RecordPackageSize(const QString &fileName);

// Whether `fileName` may be taken as a package: a regular file (or a link to one), or nothing
// yet.
bool IsPackageFileOrNew(const QString &fileName);

#pragma once

#include "packagelayout.h"

#include <QString>

// Writes one item line to the data package `fileName`: when `exists` is false the file is
// created (or replaced) with the FF FE byte-order mark, the header of `format`, CR LF and the
// line; otherwise CR LF and the line are appended. Every ItemLineMarker becomes a TAB; the text
// goes out as UTF-16LE and the file never ends with CR LF. Returns the error text, empty on
// success; a failed write leaves the file as it was.
QString ExportCSV5_5(const QString &line, const QString &fileName, bool exists,
                     PackageFormat format);

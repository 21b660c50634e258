#pragma once

#include <QSet>
#include <QString>

#include <atomic>

// The item ids (the num_id column) of the lines already in a data package, so that an append
// can leave out the items the package holds.
struct PackageIds
{
    QSet<QString> ids; // trimmed, never empty
    QString error;     // why the package could not be read; empty when it could
};

// Reads the package `fileName` as the listing tool does: UTF-16LE (a byte-order mark FF FE, or
// FE FF for big-endian, is skipped), records ending at LF or CR LF, cells at a TAB, and a cell
// that starts with a double quote running to the double quote that a TAB, a line end or the
// end of the file follows, TABs and line breaks inside it included. The num_id column is the
// one the header names (the line of column names within the first three lines); the item
// lines start after the titles line that follows it. Inside a quoted cell two double quotes are
// one of the value. An id counts only from a whole line: as many cells as the header names (a
// line of either of the program's formats under a header of one of them), its last cell closed,
// and only when it is all digits; a line an append left unfinished holds no item. A missing or
// empty file holds no ids and is no error; a file with no num_id column in its header is one.
// The file is read in pieces, so a package of any size takes little memory.
[[nodiscard]] PackageIds ReadPackageIds(const QString &fileName);
// The size of the pieces ReadPackageIds reads, in bytes.
inline constexpr qint64 PackageIdsPieceBytes = 4 << 20;

// The same, reading pieces of `pieceBytes` (even) bytes at a time; a read that `cancelled`
// stops between two pieces ends with an error.
[[nodiscard]] PackageIds ReadPackageIds(const QString &fileName, qint64 pieceBytes,
                                        const std::atomic<bool> *cancelled = nullptr);

// The same over the package's text, without its byte-order mark.
[[nodiscard]] PackageIds PackageIdsOfText(QStringView text);

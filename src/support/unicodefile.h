#pragma once

#include <QString>

// UTF-16LE text files, as the listing tool imports them. Both return an error text, empty on
// success, and never throw.

// Replaces `fileName` with `text` (after the FF FE byte-order mark when `byteOrderMark` is
// set). An empty text writes nothing. The old content stays whole when the write fails.
[[nodiscard]] QString WriteUnicodeFile(const QString &fileName, const QString &text,
                                       bool byteOrderMark);

// Appends `text` to the existing `fileName` without a byte-order mark. A missing file is an
// error; a failed write leaves the file as it was before the call.
[[nodiscard]] QString AppendUnicodeFile(const QString &fileName, const QString &text);

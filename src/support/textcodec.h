#pragma once

#include <QByteArray>
#include <QString>

// The bytes of `text` in GB18030, which are the GBK bytes for every GBK character and never
// lose a character. Used wherever code page 936 bytes reach a peer or a file.
[[nodiscard]] QByteArray EncodeGb18030(const QString &text);

// Text from GBK/GB18030 bytes.
[[nodiscard]] QString DecodeGb18030(const QByteArray &bytes);

// Text from bytes that arrived from outside: by their declared charset (a byte-order mark,
// the charset of `contentType`, an HTML meta charset); without one, as UTF-8 when the bytes
// are valid UTF-8, else as GB18030.
[[nodiscard]] QString DecodeTextBytes(const QByteArray &bytes, const QByteArray &contentType = {});

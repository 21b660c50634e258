#pragma once

#include <QByteArray>
#include <QString>

// Signing and encoding of the requests to the relay service.

// The signature of a parameter text: every "=" and every CR LF pair removed, framed by the
// secret on both sides, taken as UTF-8; its MD5 as 32 upper-case hexadecimal digits.
[[nodiscard]] QString SignRequest(const QString &paramText, const QString &secret);

// The account code as the relay expects it in "codeid": trimmed of blanks and control
// characters, as UTF-8, with bytes from 0x80 up and " #%*+<>" percent-encoded (upper case).
[[nodiscard]] QByteArray EncodeRelayAccountCode(const QString &accountCode);

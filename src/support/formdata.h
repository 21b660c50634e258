#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

// The URL-encoded request data a listing search sends, read and re-encoded before it travels.

// "%XX" becomes that byte, "%%" a percent sign, "+" a blank; any other "%" is an error.
[[nodiscard]] std::optional<QByteArray> DecodeUrlEncoded(const QByteArray &data);

// The form body of the encoded fields "name=value&...": each name and value decoded and
// encoded again for the form. Nothing when an escape is broken.
[[nodiscard]] std::optional<QByteArray> FormBody(const QByteArray &encodedData);

// The data as it may follow "?" in an address: a stray "%" travels as "%25", valid escapes
// unchanged.
[[nodiscard]] QString EscapeStrayPercents(const QString &data);

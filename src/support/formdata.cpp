#include "formdata.h"

#include "textroutines.h"

#include <QByteArrayList>
#include <QStringList>

namespace {

constexpr int MaxFormFields = 999;

int hexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

QByteArray formEncode(const QByteArray &bytes)
{
    return bytes.toPercentEncoding(" ").replace(' ', '+');
}

} // namespace

std::optional<QByteArray> DecodeUrlEncoded(const QByteArray &data)
{
    QByteArray decoded;
    decoded.reserve(data.size());
    for (qsizetype i = 0; i < data.size(); ++i) {
        const char c = data.at(i);
        if (c == '+') {
            decoded.append(' ');
        } else if (c != '%') {
            decoded.append(c);
        } else if (i + 1 < data.size() && data.at(i + 1) == '%') {
            decoded.append('%');
            ++i;
        } else {
            if (i + 2 >= data.size())
                return std::nullopt;
            const int high = hexValue(data.at(i + 1));
            const int low = hexValue(data.at(i + 2));
            if (high < 0 || low < 0)
                return std::nullopt;
            decoded.append(char(high * 16 + low));
            i += 2;
        }
    }
    return decoded;
}

// The fields are split while still encoded, so an escaped "&" or "=" inside a value (a keyword,
// say) stays part of that value. Latin-1 keeps every byte as one character, so the split works
// on the bytes.
std::optional<QByteArray> FormBody(const QByteArray &encodedData)
{
    const QStringList fields =
        SplitTextLimited(QString::fromLatin1(encodedData), QStringLiteral("&"), MaxFormFields);
    QByteArrayList encoded;
    for (const QString &field : fields) {
        const QByteArray bytes = field.toLatin1();
        const qsizetype equals = bytes.indexOf('=');
        const auto name = DecodeUrlEncoded(equals < 0 ? bytes : bytes.left(equals));
        const auto value = DecodeUrlEncoded(equals < 0 ? QByteArray() : bytes.mid(equals + 1));
        if (!name || !value)
            return std::nullopt;
        encoded.append(equals < 0 ? formEncode(*name)
                                  : formEncode(*name) + '=' + formEncode(*value));
    }
    return encoded.join('&');
}

// QUrl would otherwise re-escape every "%" of the text.
QString EscapeStrayPercents(const QString &data)
{
    const auto isHex = [&](qsizetype i) {
        return i < data.size() && data.at(i).unicode() < 128 &&
               hexValue(char(data.at(i).unicode())) >= 0;
    };
    QString escaped;
    escaped.reserve(data.size());
    for (qsizetype i = 0; i < data.size(); ++i) {
        if (data.at(i) == u'%' && !(isHex(i + 1) && isHex(i + 2)))
            escaped.append(QStringLiteral("%25"));
        else
            escaped.append(data.at(i));
    }
    return escaped;
}

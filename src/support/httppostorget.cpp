#include "httppostorget.h"

#include "httpclient.h"
#include "textcodec.h"
#include "textroutines.h"

#include <optional>

namespace {

constexpr int ReadTimeoutMs = 3500;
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

// "%XX" becomes that byte, "%%" a percent sign, "+" a blank; any other "%" is an error.
std::optional<QByteArray> decodeUrlEncoded(const QByteArray &data)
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

QByteArray formEncode(const QByteArray &bytes)
{
    return bytes.toPercentEncoding(" ").replace(' ', '+');
}

// The form body of the encoded fields "name=value&...". The fields are split while still
// encoded, so an escaped "&" or "=" inside a value (a keyword, say) stays part of that value;
// each name and value is then decoded and encoded again for the form. Nothing when an escape
// is broken. Latin-1 keeps every byte as one character, so the split works on the bytes.
std::optional<QByteArray> formBody(const QByteArray &encodedData)
{
    const QStringList fields =
        SplitTextLimited(QString::fromLatin1(encodedData), QStringLiteral("&"), MaxFormFields);
    QByteArrayList encoded;
    for (const QString &field : fields) {
        const QByteArray bytes = field.toLatin1();
        const qsizetype equals = bytes.indexOf('=');
        const auto name = decodeUrlEncoded(equals < 0 ? bytes : bytes.left(equals));
        const auto value = decodeUrlEncoded(equals < 0 ? QByteArray() : bytes.mid(equals + 1));
        if (!name || !value)
            return std::nullopt;
        encoded.append(equals < 0 ? formEncode(*name)
                                  : formEncode(*name) + '=' + formEncode(*value));
    }
    return encoded.join('&');
}

// An address cannot carry a bare "%": a stray one travels as "%25", valid escapes unchanged
// (QUrl would otherwise re-escape every "%" of the text).
QString escapeStrayPercents(const QString &data)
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

} // namespace

QString HttpPostOrGet(const QString &url, const QString &data, HttpClient *client)
{
    std::optional<HttpClient> ownClient;
    if (!client) {
        client = &ownClient.emplace();
        client->setUserAgent("Mozilla/3.0 (compatible; Indy Library)");
    }
    client->setReadTimeout(ReadTimeoutMs);

    if (const auto body = formBody(EncodeGb18030(data))) {
        const QByteArray previousType = client->contentType();
        if (previousType.isEmpty() || previousType == "text/html")
            client->setContentType("application/x-www-form-urlencoded");
        const HttpReply posted = client->post(QUrl(url), *body);
        if (posted.ok)
            return DecodeTextBytes(posted.body, posted.contentType);
    }

    client->setFollowRedirects(true);
    const HttpReply fetched = client->get(QUrl(url + QLatin1Char('?') + escapeStrayPercents(data)));
    if (fetched.ok)
        return DecodeTextBytes(fetched.body, fetched.contentType);
    return QStringLiteral("网络错误2:") + fetched.errorText + QStringLiteral("\r\n") + url;
}

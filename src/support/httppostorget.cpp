#include "httppostorget.h"

#include "formdata.h"
#include "httpclient.h"
#include "textcodec.h"

#include <optional>

namespace {

constexpr int ReadTimeoutMs = 3500;

} // namespace

QString HttpPostOrGet(const QString &url, const QString &data, HttpClient *client)
{
    std::optional<HttpClient> ownClient;
    if (!client) {
        client = &ownClient.emplace();
        client->setUserAgent("Mozilla/3.0 (compatible; Indy Library)");
    }
    client->setReadTimeout(ReadTimeoutMs);

    if (const auto body = FormBody(EncodeGb18030(data))) {
        const QByteArray previousType = client->contentType();
        if (previousType.isEmpty() || previousType == "text/html")
            client->setContentType("application/x-www-form-urlencoded");
        const HttpReply posted = client->post(QUrl(url), *body);
        if (posted.ok)
            return DecodeTextBytes(posted.body, posted.contentType);
        // Given up by the caller: no second request.
        if (posted.errorText == HttpClient::canceledText())
            return QStringLiteral("网络错误2:") + posted.errorText + QStringLiteral("\r\n") + url;
    }

    client->setFollowRedirects(true);
    const HttpReply fetched = client->get(QUrl(url + QLatin1Char('?') + EscapeStrayPercents(data)));
    if (fetched.ok)
        return DecodeTextBytes(fetched.body, fetched.contentType);
    return QStringLiteral("网络错误2:") + fetched.errorText + QStringLiteral("\r\n") + url;
}

#pragma once

#include "support/httppostorget.h"
#include "support/httprequest.h"

#include <QIODevice>
#include <QSignalSpy>
#include <QString>
#include <QUrl>

// The tests' own wait for a request: the test's event loop runs until the request has
// finished, or at most `timeoutMs`. The program itself never waits like this; it continues in
// the handler of finished().

constexpr int DefaultRequestWaitMs = 30000;

// True when `request` (an HttpRequest, a PostOrGet or anything with isFinished() and a
// finished() signal) finished within `timeoutMs`.
template <typename Request>
[[nodiscard]] bool WaitForFinished(Request &request, int timeoutMs = DefaultRequestWaitMs)
{
    if (request.isFinished())
        return true;
    QSignalSpy finished(&request, &Request::finished);
    return finished.wait(timeoutMs) || request.isFinished();
}

// The text a reply carries when the test's wait ran out before the request finished.
inline QString WaitRanOutText()
{
    return QStringLiteral("the test's wait for the request ran out");
}

// The reply of a started `request`, once it has finished.
[[nodiscard]] inline HttpReply WaitFor(HttpRequest &request, int timeoutMs = DefaultRequestWaitMs)
{
    if (WaitForFinished(request, timeoutMs))
        return request.reply();
    HttpReply ranOut;
    ranOut.errorText = WaitRanOutText();
    return ranOut;
}

// The page of a started post-or-get, once it has finished.
[[nodiscard]] inline QString WaitFor(PostOrGet &request, int timeoutMs = DefaultRequestWaitMs)
{
    return WaitForFinished(request, timeoutMs) ? request.page() : WaitRanOutText();
}

// Sends one request, waits for it and gives its reply: the short form for a test that only
// needs the answer. A POST sends `body`; with a `sink` the answer's body goes there.
[[nodiscard]] inline HttpReply RunRequest(HttpRequest::Method method, const QUrl &url,
                                          const HttpOptions &options = {},
                                          const QByteArray &body = {}, QIODevice *sink = nullptr,
                                          int timeoutMs = DefaultRequestWaitMs)
{
    HttpRequest request(method, url, options);
    request.setBody(body);
    request.setSink(sink);
    request.start();
    return WaitFor(request, timeoutMs);
}

// Posts `data` as PostOrGet does, waits for it and gives its page.
[[nodiscard]] inline QString RunPostOrGet(const QString &url, const QString &data,
                                          const HttpOptions &options = {},
                                          int timeoutMs = DefaultRequestWaitMs)
{
    PostOrGet request(url, data, options);
    request.start();
    return WaitFor(request, timeoutMs);
}

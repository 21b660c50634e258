#pragma once

#include "httprequest.h"

#include <QObject>
#include <QPointer>
#include <QString>

// Posts the fields of the URL-encoded `data` to `url` as a form, with a read time-out of
// 3500 ms. When that fails for any reason (a bad escape in the data, the connection, the
// time-out, an HTTP error status) it GETs url + "?" + data, following redirects. finished()
// comes once; page() is then the answer body, or "网络错误2:" + the error + CR LF + url when
// the GET fails too. A post given up by abort() is not followed by the GET. The options' agent,
// headers and caps go with both requests; without an agent it sends the default one.
class PostOrGet final : public QObject
{
    Q_OBJECT

public:
    static constexpr int ReadTimeoutMs = 3500;

    PostOrGet(const QString &url, const QString &data, const HttpOptions &options = {},
              QObject *parent = nullptr);

    void start();
    void abort();

    [[nodiscard]] bool isFinished() const { return m_finished; }
    [[nodiscard]] const QString &page() const { return m_page; }
    // The reply of the last request made (the GET when the post failed).
    [[nodiscard]] const HttpReply &lastReply() const { return m_lastReply; }

signals:
    void finished();

private:
    void posted();
    void get();
    void fetched();
    void finish(const QString &page);

    QString m_url;
    QString m_data;
    HttpOptions m_options;
    QPointer<HttpRequest> m_request;
    HttpReply m_lastReply;
    QString m_page;
    bool m_started = false;
    bool m_aborted = false;
    bool m_finished = false;
};

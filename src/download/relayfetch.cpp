/*
 * Sends one POST at a time through its own network manager and reports each request's outcome
 * once, through finished. post() connects the reply's readyRead to readSome(), which gathers the
 * body and stops an oversized answer, and its finished to complete(), which turns the status and
 * error into the reported text. The single-shot deadline and the size checks both go through
 * fail(), which records the reason before aborting. drop() cuts the reply loose first, so a
 * replaced or aborted request never reaches complete().
 */
#include "relayfetch.h"

#include <QNetworkReply>

RelayFetch::RelayFetch(QObject *parent) : QObject(parent)
{
    m_deadline.setSingleShot(true);
    connect(&m_deadline, &QTimer::timeout, this,
            [this] { fail(QStringLiteral("请求超时 (%1 ms)").arg(m_deadlineMs)); });
}

RelayFetch::~RelayFetch()
{
    drop();
}

void RelayFetch::post(const ItemRequest &request, quint64 runId)
{
    drop();
    m_runId = runId;
    m_body.clear();
    m_failure.clear();
    m_reply = m_manager.post(ItemNetworkRequest(request), request.body);
    connect(m_reply, &QNetworkReply::readyRead, this, &RelayFetch::readSome);
    connect(m_reply, &QNetworkReply::finished, this, &RelayFetch::complete);
    m_deadline.start(m_deadlineMs);
}

void RelayFetch::abort()
{
    drop();
}

void RelayFetch::readSome()
{
    // A Content-Length above the limit stops the answer before its body arrives; without that
    // header this is 0, and only the bytes read so far count.
    const qint64 announced = m_reply->header(QNetworkRequest::ContentLengthHeader).toLongLong();
    m_body += m_reply->readAll();
    if (m_body.size() > m_maxAnswerSize || announced > m_maxAnswerSize)
        fail(QStringLiteral("应答过大 (超过 %1 字节)").arg(m_maxAnswerSize));
}

void RelayFetch::fail(const QString &errorText)
{
    if (!m_reply)
        return;
    m_failure = errorText;
    // abort() delivers finished() at once, which reports the failure.
    m_reply->abort();
}

void RelayFetch::complete()
{
    QNetworkReply *reply = m_reply;
    if (!reply)
        return;
    // Cleared first, so a later fail() or a second finished signal does nothing.
    m_reply = nullptr;
    m_deadline.stop();
    reply->deleteLater();
    if (m_failure.isEmpty() && reply->error() == QNetworkReply::NoError)
        m_body += reply->readAll();

    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    QString errorText = m_failure;
    if (errorText.isEmpty() && reply->error() == QNetworkReply::OperationCanceledError)
        errorText = QStringLiteral("读取超时 (%1 ms)").arg(ItemRequestTimeoutMs);
    else if (errorText.isEmpty() && status != 0 && (status < 200 || status > 299))
        errorText =
            QStringLiteral("HTTP/1.1 %1 %2")
                .arg(status)
                .arg(QString::fromUtf8(
                    reply->attribute(QNetworkRequest::HttpReasonPhraseAttribute).toByteArray()));
    else if (errorText.isEmpty() && reply->error() != QNetworkReply::NoError)
        errorText = reply->errorString();

    const QByteArray body = errorText.isEmpty() ? m_body : QByteArray();
    m_body.clear();
    emit finished(m_runId, errorText.isEmpty(), body, errorText);
}

void RelayFetch::drop()
{
    m_deadline.stop();
    if (QNetworkReply *reply = m_reply) {
        m_reply = nullptr;
        // Disconnected before the abort, whose finished signal would otherwise reach complete()
        // and report the dropped request.
        reply->disconnect(this);
        reply->abort();
        reply->deleteLater();
    }
    m_body.clear();
}

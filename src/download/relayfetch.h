#pragma once

#include "itemrequest.h"

#include <QByteArray>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QObject>
#include <QPointer>
#include <QTimer>

// Posts the item request of a run without blocking: the answer arrives later as a signal on
// the thread that owns the object (the main window's). One request at a time; a new post or
// abort() ends the one before, which then reports nothing.
class RelayFetch final : public QObject
{
    Q_OBJECT

public:
    explicit RelayFetch(QObject *parent = nullptr);
    ~RelayFetch() override;

    // The whole request may take this long, however slowly the answer trickles in.
    void setDeadline(int milliseconds) { m_deadlineMs = milliseconds; }
    void setMaxAnswerSize(qint64 bytes) { m_maxAnswerSize = bytes; }

    void post(const ItemRequest &request, quint64 runId);
    void abort();
    bool isRunning() const { return m_reply != nullptr; }

signals:
    // ok: a whole answer with a 2xx status arrived; otherwise errorText says why not.
    void finished(quint64 runId, bool ok, const QByteArray &body, const QString &errorText);

private:
    void readSome();
    void fail(const QString &errorText);
    void complete();
    void drop();

    QNetworkAccessManager m_manager;
    QPointer<QNetworkReply> m_reply;
    QTimer m_deadline;
    QByteArray m_body;
    QString m_failure; // set when the request was stopped for a reason of ours
    quint64 m_runId = 0;
    int m_deadlineMs = ItemRequestDeadlineMs;
    qint64 m_maxAnswerSize = ItemAnswerMaxSize;
};

#pragma once

#include "demodata.h"

#include <QAbstractHttpServer>
#include <QByteArray>
#include <QHash>
#include <QString>

// The relay service and the maker's site of the demo, on 127.0.0.1: signed item requests,
// the remaining quota, the relay address file, the tips, the version text, and the pictures
// of the sample items.
class DemoServer final : public QAbstractHttpServer
{
public:
    explicit DemoServer(QObject *parent = nullptr);

    // Draws the pictures and listens on 127.0.0.1 at `port` (0: a free one).
    bool start(quint16 port);
    quint16 port() const { return m_port; }
    // "127.0.0.1:port"
    QString hostAndPort() const;

protected:
    bool handleRequest(const QHttpServerRequest &request, QTcpSocket *socket) override;
    void missingHandler(const QHttpServerRequest &request, QTcpSocket *socket) override;

private:
    struct Answer
    {
        int status = 200;
        QByteArray contentType;
        QByteArray body;
    };

    Answer answer(const QHttpServerRequest &request);
    Answer itemAnswer(const QByteArray &body);
    QString baseUrl() const;

    quint16 m_port = 0;
    QHash<QString, QByteArray> m_pictures;
    int m_remainingQuota = DemoQuotaAtStart;
};

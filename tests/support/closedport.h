#pragma once

#include <QString>
#include <QTcpServer>

// "127.0.0.1:port" of a loopback port that nobody listens on: a connection is refused at once.
inline QString ClosedPortHost()
{
    QTcpServer server;
    server.listen(QHostAddress::LocalHost);
    return QStringLiteral("127.0.0.1:%1").arg(server.serverPort());
}

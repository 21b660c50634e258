#pragma once

// The servers a download run talks to, on the loopback test server: the relay that checks
// each request's signature and answers the items queued for it, the maker's site (relay
// address, quota, tips) and the pictures of other hosts, reached through the server as their
// proxy. For the run's tests, the benchmark, the soak and the run driver.

#include "relayanswers.h"
#include "testhttpserver.h"

#include <QHash>
#include <QList>
#include <QNetworkProxy>
#include <QObject>
#include <QQueue>
#include <QString>
#include <QStringList>
#include <QThread>

#include <functional>
#include <memory>

// The path the relay answers item requests on.
inline const QString RelayPath = QStringLiteral("/openapi/getdata.aspx");

// The relay account the harness signs with and checks.
struct RelayAccount
{
    QString appKey = QStringLiteral("12=34");
    QString appSecret = QStringLiteral("topsecret");
    QString accountCode = QStringLiteral("acct 9");
};

// The relay on a test server. A request whose signature is wrong gets the relay's error; one
// that is signed gets the next answer queued, or else the answer set for its item. A signed
// request nobody answered is answered with an error and noted in unexpected(), for the test
// to check.
class TestRelay
{
public:
    TestRelay(TestHttpServer &server, const QString &secret);

    // Every request for the item `id` gets `answer`.
    void answerItem(const QString &id, const QByteArray &answer);
    // The next signed request, whatever its item, gets `response`: in the order queued.
    void queue(const TestHttpServer::Response &response);
    // Called with each request before it is answered.
    void setOnRequest(std::function<void(const TestHttpServer::Request &)> onRequest)
    {
        m_onRequest = std::move(onRequest);
    }

    // The bodies of every request, as they came; a test's own relay handler may add to them.
    const QList<QByteArray> &bodies() const { return m_bodies; }
    QList<QByteArray> &bodies() { return m_bodies; }
    int badSignatures() const { return m_badSignatures; }
    // The items of signed requests nobody had an answer for.
    const QStringList &unexpected() const { return m_unexpected; }

private:
    TestHttpServer::Response answer(const TestHttpServer::Request &request);

    QString m_secret;
    QHash<QString, QByteArray> m_items;
    QQueue<TestHttpServer::Response> m_queued;
    std::function<void(const TestHttpServer::Request &)> m_onRequest;
    QList<QByteArray> m_bodies;
    QStringList m_unexpected;
    int m_badSignatures = 0;
};

// The maker's site on `server`: the relay address file naming the server itself, the quota and
// the tips, each answered `delayMs` late.
void ServeMakerSite(TestHttpServer &server, int delayMs = 0);

// Each of `paths` answers "picture " and its path, as a JPEG.
void ServePictures(TestHttpServer &server, const QStringList &paths);

// While it lives, every request to a host other than 127.0.0.1 goes to the test server at
// `port` as its proxy: the pictures of the answers name the marketplace's hosts.
class PictureHostsProxy final
{
public:
    explicit PictureHostsProxy(quint16 port);
    ~PictureHostsProxy();
    PictureHostsProxy(const PictureHostsProxy &) = delete;
    PictureHostsProxy &operator=(const PictureHostsProxy &) = delete;
};

// A test server on a thread of its own, so that what the program spends can be told from what
// the server spends, and the server answers while the program's thread is busy. The server is
// only touched on its thread: through run(), and by its handlers.
class ServerThread final
{
public:
    // Starts the server and runs `setUp` on its thread before returning.
    explicit ServerThread(const std::function<void(TestHttpServer &)> &setUp);
    ~ServerThread();
    ServerThread(const ServerThread &) = delete;
    ServerThread &operator=(const ServerThread &) = delete;

    quint16 port() const { return m_port; }
    QString hostAndPort() const;
    // Runs `step` on the server's thread and waits for it.
    void run(const std::function<void(TestHttpServer &)> &step);
    // The CPU time of the server's thread so far.
    double cpuMs() const;

private:
    QThread m_thread;
    QObject m_context;
    std::unique_ptr<TestHttpServer> m_server;
    quint16 m_port = 0;
    qint64 m_cpuClock = 0;
};

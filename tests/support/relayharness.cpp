#include "relayharness.h"

#include <QNetworkProxyFactory>

#include <pthread.h>
#include <time.h>

TestRelay::TestRelay(TestHttpServer &server, const QString &secret) : m_secret(secret)
{
    // The handler captures this, so the relay must outlive the server's use of it.
    server.answer(RelayPath,
                  [this](const TestHttpServer::Request &request) { return answer(request); });
}

void TestRelay::answerItem(const QString &id, const QByteArray &answer)
{
    m_items.insert(id, answer);
}

void TestRelay::queue(const TestHttpServer::Response &response)
{
    m_queued.enqueue(response);
}

TestHttpServer::Response TestRelay::answer(const TestHttpServer::Request &request)
{
    // The body is recorded and the hook is called before the signature check, so badly signed
    // requests show up in bodies() too.
    m_bodies.append(request.body);
    if (m_onRequest)
        m_onRequest(request);
    TestHttpServer::Response response;
    response.contentType = "text/xml;charset=utf-8";
    // The signature is checked before the queue is looked at, so a badly signed request uses up no
    // queued response.
    if (!SignedCorrectly(request.body, m_secret)) {
        ++m_badSignatures;
        response.body = RelayErrorAnswer(25, QStringLiteral("Invalid signature"),
                                         QStringLiteral("isv.invalid-signature"), {});
        return response;
    }
    // A queued response is returned as it was queued, with its own content type rather than the
    // XML one set above.
    if (!m_queued.isEmpty())
        return m_queued.dequeue();
    // The raw, still percent-encoded num_iid is the lookup key; a request without it looks up the
    // empty id.
    const QString id = BodyValue(request.body, "num_iid");
    if (const auto found = m_items.constFind(id); found != m_items.cend()) {
        response.body = *found;
        return response;
    }
    m_unexpected.append(id);
    response.body = RelayErrorAnswer(20, QStringLiteral("Invalid arguments"),
                                     QStringLiteral("isv.item-not-exist:invalid-numIid"),
                                     QStringLiteral("no answer queued for ") + id);
    return response;
}

void ServeMakerSite(TestHttpServer &server, int delayMs)
{
    // Each file is a fixed response with the same delay. The relay-address file names this
    // server's own host and port, so the program's relay requests come back here.
    const auto late = [delayMs](const QByteArray &body, const QByteArray &type) {
        TestHttpServer::Response response;
        response.body = body;
        response.contentType = type;
        response.delayMs = delayMs;
        return response;
    };
    server.serve(
        QStringLiteral("/remoteip.htm"),
        late("<remoteip> " + server.hostAndPort().toLatin1() + " </remoteip>", "text/html"));
    server.serve(QStringLiteral("/Orvane/getflow.asp"), late("888", "text/plain"));
    server.serve(QStringLiteral("/tips/ORVTIPS.asp"), late("tip", "text/plain"));
}

void ServePictures(TestHttpServer &server, const QStringList &paths)
{
    // Each body is "picture " followed by the path, so every path gets distinct bytes.
    for (const QString &path : paths)
        server.serve(path, "picture " + path.toUtf8(), "image/jpeg");
}

namespace {

class ProxyFactory final : public QNetworkProxyFactory
{
public:
    explicit ProxyFactory(quint16 port) : m_port(port) {}

    QList<QNetworkProxy> queryProxy(const QNetworkProxyQuery &query) override
    {
        if (query.peerHostName() == QStringLiteral("127.0.0.1"))
            return {QNetworkProxy::NoProxy};
        return {QNetworkProxy(QNetworkProxy::HttpProxy, QStringLiteral("127.0.0.1"), m_port)};
    }

private:
    quint16 m_port;
};

} // namespace

PictureHostsProxy::PictureHostsProxy(quint16 port)
{
    // Qt takes ownership of the factory and deletes the one it replaces, which is how setting
    // nullptr in the destructor frees it.
    QNetworkProxyFactory::setApplicationProxyFactory(new ProxyFactory(port));
}

PictureHostsProxy::~PictureHostsProxy()
{
    QNetworkProxyFactory::setApplicationProxyFactory(nullptr);
}

ServerThread::ServerThread(const std::function<void(TestHttpServer &)> &setUp)
{
    // The context object lives on the worker thread, so the lambdas queued to it run there.
    // BlockingQueuedConnection makes the constructor wait until the server listens and setUp has
    // run, which is also what makes capturing setUp by reference valid.
    m_context.moveToThread(&m_thread);
    m_thread.start();
    QMetaObject::invokeMethod(
        &m_context,
        [this, &setUp] {
            clockid_t clock{};
            // pthread_self names the calling thread, so the CPU clock must be fetched here on the
            // worker; cpuMs can then read it from any thread.
            pthread_getcpuclockid(pthread_self(), &clock);
            m_cpuClock = qint64(clock);
            m_server = std::make_unique<TestHttpServer>();
            // A server that cannot listen ends the program instead of leaving port 0.
            if (!m_server->start())
                qFatal("the loopback server does not listen");
            m_port = m_server->port();
            setUp(*m_server);
        },
        Qt::BlockingQueuedConnection);
}

ServerThread::~ServerThread()
{
    // The server is destroyed on its own thread before that thread quits; quitting first would
    // leave no event loop to run the blocking call.
    QMetaObject::invokeMethod(
        &m_context, [this] { m_server.reset(); }, Qt::BlockingQueuedConnection);
    m_thread.quit();
    m_thread.wait();
}

QString ServerThread::hostAndPort() const
{
    return QStringLiteral("127.0.0.1:%1").arg(m_port);
}

void ServerThread::run(const std::function<void(TestHttpServer &)> &step)
{
    QMetaObject::invokeMethod(
        &m_context, [this, &step] { step(*m_server); }, Qt::BlockingQueuedConnection);
}

double ServerThread::cpuMs() const
{
    timespec spec{};
    clock_gettime(clockid_t(m_cpuClock), &spec);
    // One second and 500000 ns give 1000.5 ms.
    return double(spec.tv_sec) * 1000.0 + double(spec.tv_nsec) / 1e6;
}

/*
 * Answers every request of a demo download from memory on the local host: relay item requests, the
 * quota and relay-address texts, tips, version text, a home page and the pictures drawn at start.
 * handleRequest sends each request through answer, which picks a reply by exact path and hands
 * item requests to itemAnswer, which checks them step by step before looking up a sample item. The
 * remaining quota is the only state that changes after start; each answered item lowers it by one,
 * but never below zero.
 */
#include "demoserver.h"

#include "demopictures.h"
#include "relayanswers.h"
#include "support/signrequest.h"

#include <QHostAddress>
#include <QHttpServerRequest>
#include <QHttpServerResponder>
#include <QTextStream>
#include <QUrlQuery>

namespace {

constexpr char XmlType[] = "text/xml; charset=utf-8";
constexpr char TextType[] = "text/plain; charset=utf-8";
constexpr char HtmlType[] = "text/html; charset=utf-8";

QByteArray homePage()
{
    return QStringLiteral(
               "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>演示服务器</title>"
               "</head><body><h1>岚鹊宝贝助手 演示服务器</h1><p>这台本机服务器代替中转服务和"
               "官方网站，回答演示下载的全部请求：宝贝数据、图片、剩余流量和提示。</p>"
               "</body></html>")
        .toUtf8();
}

} // namespace

DemoServer::DemoServer(QObject *parent) : QAbstractHttpServer(parent) {}

bool DemoServer::start(quint16 port)
{
    // Pictures are drawn before listening, so no request can find the table half filled; drawing
    // needs the QGuiApplication that main creates first.
    for (const DemoPicture &picture : DemoPictures())
        m_pictures.insert(picture.path, DrawDemoPicture(picture));
    // listen returns the bound port, or 0 on failure; with port 0 the system picks a free one and
    // m_port records it.
    m_port = listen(QHostAddress::LocalHost, port);
    return m_port != 0;
}

QString DemoServer::hostAndPort() const
{
    return QStringLiteral("127.0.0.1:%1").arg(m_port);
}

QString DemoServer::baseUrl() const
{
    return QStringLiteral("http://") + hostAndPort();
}

bool DemoServer::handleRequest(const QHttpServerRequest &request, QTcpSocket *socket)
{
    const Answer result = answer(request);
    // One log line per request on standard output: its path and the status it gets.
    QTextStream(stdout) << request.url().path() << ' ' << result.status << Qt::endl;
    QHttpServerResponder responder = makeResponder(request, socket);
    // The status is stored as a plain int and cast here; the answers built in this file use only
    // 200 and 404.
    responder.write(result.body, result.contentType,
                    static_cast<QHttpServerResponder::StatusCode>(result.status));
    // Returning true marks every request as handled, so missingHandler is not reached from this
    // path.
    return true;
}

void DemoServer::missingHandler(const QHttpServerRequest &request, QTcpSocket *socket)
{
    makeResponder(request, socket).write(QHttpServerResponder::StatusCode::NotFound);
}

DemoServer::Answer DemoServer::answer(const QHttpServerRequest &request)
{
    const QString path = request.url().path();
    const bool post = request.method() == QHttpServerRequest::Method::Post;

    if (path == QStringLiteral("/openapi/getdata.aspx")) {
        // Relay errors travel in the XML body with HTTP status 200, as every other relay answer
        // does; a GET gets the missing-parameter error.
        if (!post)
            return {200, XmlType,
                    RelayErrorAnswer(40, QStringLiteral("Missing required arguments"),
                                     QStringLiteral("isv.missing-parameter"),
                                     QStringLiteral("请用 POST 发送宝贝请求"))};
        return itemAnswer(request.body());
    }
    if (path == QStringLiteral("/Orvane/getflow.asp")) {
        // The quota query carries the account code in encoded form, so it is compared with the
        // encoding of the demo account code.
        const QString codeid = QUrlQuery(request.url()).queryItemValue(QStringLiteral("codeid"));
        if (codeid !=
            QString::fromLatin1(EncodeRelayAccountCode(QString::fromLatin1(DemoAccountCode))))
            return {200, TextType, QStringLiteral("账户代码无效").toUtf8()};
        // The quota goes out as plain decimal text, for example "10000" before any item has been
        // answered.
        return {200, TextType, QByteArray::number(m_remainingQuota)};
    }
    // The relay address file names this server itself, so a client that reads it keeps sending
    // relay requests here.
    if (path == QStringLiteral("/remoteip.htm"))
        return {200, HtmlType,
                (QStringLiteral("<html><body><remoteip>") + hostAndPort() +
                 QStringLiteral("</remoteip></body></html>"))
                    .toUtf8()};
    if (path == QStringLiteral("/tips/ORVTIPS.asp"))
        return {200, TextType,
                QStringLiteral("演示提示：勾选\"演示\"组的宝贝，按\"开始下载\"生成淘宝助理数据包。"
                               "数据包和图片都写在演示程序文件夹的 LQDownload 里。\r\n"
                               "(这一行不显示)")
                    .toUtf8()};
    if (path == QStringLiteral("/Orvane/versioninfo.asp"))
        return {200, TextType, QByteArrayLiteral(ORVANE_VERSION_TEXT)};
    if (path == QStringLiteral("/") || path == QStringLiteral("/helporv/"))
        return {200, HtmlType, homePage()};
    // Pictures are matched by exact path; any path not handled above and not a picture gets the
    // 404 page.
    if (const auto picture = m_pictures.constFind(path); picture != m_pictures.cend())
        return {200, DemoPictureContentType(path), *picture};
    return {404, HtmlType, QByteArrayLiteral("<html><body>404 Not Found</body></html>")};
}

DemoServer::Answer DemoServer::itemAnswer(const QByteArray &body)
{
    // A body that does not parse is answered as a request without a signature.
    const std::optional<RelayRequest> request = RelayRequest::parse(body);
    if (!request)
        return {200, XmlType,
                RelayErrorAnswer(40, QStringLiteral("Missing required arguments"),
                                 QStringLiteral("isv.missing-parameter:sign"),
                                 QStringLiteral("请求没有签名"))};
    // The checks run in a fixed order (app key, signature, account code, method), and the first
    // failure decides the error, so a wrong key is reported even when the signature is wrong as
    // well.
    if (request->parameters.value(QStringLiteral("app_key")) != QString::fromLatin1(DemoAppKey))
        return {200, XmlType,
                RelayErrorAnswer(29, QStringLiteral("Invalid app Key"),
                                 QStringLiteral("isv.appkey-not-exists"),
                                 QStringLiteral("演示服务器不认识这个 AppKey"))};
    if (!request->signedWith(QString::fromLatin1(DemoAppSecret)))
        return {200, XmlType,
                RelayErrorAnswer(25, QStringLiteral("Invalid signature"),
                                 QStringLiteral("isv.invalid-signature"),
                                 QStringLiteral("签名不符,请检查 AppSecret"))};
    // The account code is read from the request's trailing part, not from the signed parameters.
    if (request->trailing.value(QStringLiteral("codeid")) !=
        QString::fromLatin1(EncodeRelayAccountCode(QString::fromLatin1(DemoAccountCode))))
        return {200, XmlType,
                RelayErrorAnswer(26, QStringLiteral("Invalid session"),
                                 QStringLiteral("isv.invalid-account"),
                                 QStringLiteral("账户代码无效"))};
    if (request->parameters.value(QStringLiteral("method")) != QStringLiteral("xtaobao.item.get"))
        return {200, XmlType,
                RelayErrorAnswer(22, QStringLiteral("Invalid method"),
                                 QStringLiteral("isv.invalid-method"),
                                 QStringLiteral("演示服务器只回答宝贝请求"))};

    const QString numIid = request->parameters.value(QStringLiteral("num_iid"));
    for (const DemoItem &item : DemoItems()) {
        if (item.numIid == numIid) {
            // An unknown num_iid costs no quota; at zero the counter stays at zero and the item is
            // still answered.
            if (m_remainingQuota > 0)
                --m_remainingQuota;
            return {200, XmlType, DemoItemAnswer(item, baseUrl())};
        }
    }
    return {200, XmlType,
            RelayErrorAnswer(20, QStringLiteral("Invalid arguments"),
                             QStringLiteral("isv.item-not-exist:invalid-numIid"),
                             QStringLiteral("演示服务器没有宝贝 ") + numIid)};
}

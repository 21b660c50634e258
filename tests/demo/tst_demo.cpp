#include "demodata.h"
#include "download/itemextraction.h"
#include "download/itemrequest.h"
#include "shell/servicenotices.h"
#include "shell/startupsteps.h"
#include "support/appsettings.h"
#include "support/textroutines.h"
#include "waitforrequest.h"

#include <QFile>
#include <QImage>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QRegularExpression>
#include <QScopedPointer>
#include <QTemporaryDir>
#include <QTest>

class TestDemo : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void itemAnswer_data();
    void itemAnswer();
    void refusedItemRequest_data();
    void refusedItemRequest();
    void pictures_data();
    void pictures();
    void descriptionPictureNamesDiffer();
    void startupRequests();
    void pagesOfTheMakerSite_data();
    void pagesOfTheMakerSite();

private:
    struct Reply
    {
        int status = 0;
        QByteArray contentType;
        QByteArray body;
    };

    void send(QNetworkRequest request, const QByteArray &postBody, Reply &out);
    void askForItem(const RelayRequestSettings &settings, const QString &numIid,
                    const QString &shopKind, Reply &out, const QByteArray &from = {},
                    const QByteArray &to = {});
    RelayRequestSettings demoRelay() const;
    ItemExtraction extract(const QByteArray &answer, const QString &folder);

    QProcess m_server;
    QTemporaryDir m_folder;
    QString m_hostAndPort;
    AppSettings m_settings;
    QNetworkAccessManager m_network;
};

void TestDemo::initTestCase()
{
    QVERIFY(m_folder.isValid());
    m_server.start(QStringLiteral(ORVANE_DEMO_SERVER),
                   {QStringLiteral("--settings-into"), m_folder.path()});
    QVERIFY2(m_server.waitForStarted(), qPrintable(m_server.errorString()));
    QTRY_VERIFY_WITH_TIMEOUT(m_server.canReadLine(), 30000);
    const QString first = QString::fromUtf8(m_server.readLine()).trimmed();
    const QRegularExpression listening(
        QStringLiteral("^listening on http://(127\\.0\\.0\\.1:\\d+)$"));
    const QRegularExpressionMatch match = listening.match(first);
    QVERIFY2(match.hasMatch(), qPrintable(first));
    m_hostAndPort = match.captured(1);

    // The settings it wrote are the program folder's: every address is the server's.
    m_settings = LoadAppSettings(m_folder.path() + QLatin1Char('/'));
    QCOMPARE(m_settings.RelayHost, m_hostAndPort);
    QCOMPARE(m_settings.RelayFallbackHost, m_hostAndPort);
    QCOMPARE(m_settings.MakerSite, m_hostAndPort);
    QCOMPARE(m_settings.TipsBaseURL,
             QStringLiteral("http://") + m_hostAndPort + QStringLiteral("/tips/"));
    QCOMPARE(m_settings.AppKey, QString::fromLatin1(DemoAppKey));
}

void TestDemo::cleanupTestCase()
{
    m_server.terminate();
    m_server.waitForFinished();
}

void TestDemo::send(QNetworkRequest request, const QByteArray &postBody, Reply &out)
{
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                         QNetworkRequest::ManualRedirectPolicy);
    QScopedPointer<QNetworkReply, QScopedPointerDeleteLater> reply(
        postBody.isNull() ? m_network.get(request) : m_network.post(request, postBody));
    QTRY_VERIFY_WITH_TIMEOUT(reply->isFinished(), 30000);
    out.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    out.contentType = reply->header(QNetworkRequest::ContentTypeHeader).toByteArray();
    out.body = reply->readAll();
}

RelayRequestSettings TestDemo::demoRelay() const
{
    RelayRequestSettings relay;
    relay.AppKey = m_settings.AppKey;
    relay.AppSecret = m_settings.AppSecret;
    relay.ServiceURL =
        QStringLiteral("http://") + m_settings.RelayHost + QStringLiteral("/openapi/getdata.aspx");
    relay.RefererURL = QStringLiteral("http://") + m_settings.RelayHost;
    relay.AccountCode = m_settings.AccountCode;
    relay.ClientVersion = QStringLiteral(ORVANE_VERSION_TEXT);
    return relay;
}

// Posts the program's own request for the item; `from` → `to` changes the body after signing.
void TestDemo::askForItem(const RelayRequestSettings &settings, const QString &numIid,
                          const QString &shopKind, Reply &out, const QByteArray &from,
                          const QByteArray &to)
{
    ItemRequest request =
        BuildItemRequest(settings, numIid, shopKind, QDateTime::currentDateTime());
    if (!from.isEmpty()) {
        QVERIFY(request.body.contains(from));
        request.body.replace(from, to);
    }
    send(ItemNetworkRequest(request), request.body, out);
}

ItemExtraction TestDemo::extract(const QByteArray &answer, const QString &folder)
{
    ExtractionInput input;
    input.Response = ReadRelayAnswer(answer).text;
    input.PictureFolder = folder + QStringLiteral("/pkg");
    input.DescFolder = folder + QStringLiteral("/pkg_DESC");
    return ProcessXML_Source(input);
}

void TestDemo::itemAnswer_data()
{
    QTest::addColumn<int>("index");
    for (int i = 0; i < DemoItems().size(); ++i)
        QTest::newRow(qPrintable(DemoItems().at(i).numIid)) << i;
}

void TestDemo::itemAnswer()
{
    QFETCH(int, index);
    const DemoItem &item = DemoItems().at(index);
    Reply reply;
    askForItem(demoRelay(), item.numIid, item.mall ? QStringLiteral("TM") : QStringLiteral("TB"),
               reply);
    if (QTest::currentTestFailed())
        return;
    QCOMPARE(reply.status, 200);
    const RelayAnswer answer = ReadRelayAnswer(reply.body);
    QVERIFY2(!answer.isError, qPrintable(answer.errorMessage));

    // Read as the program reads it.
    QTemporaryDir folder;
    const ItemExtraction extraction = extract(reply.body, folder.path());
    const ItemRecord &record = extraction.record;
    QCOMPARE(record[PackageColumn::NumId], item.numIid);
    QCOMPARE(record[PackageColumn::Title], item.title);
    QCOMPARE(record[PackageColumn::Price], item.price);
    QCOMPARE(record[PackageColumn::Num], item.num);
    QCOMPARE(record[PackageColumn::UserName], item.nick);
    QCOMPARE(record[PackageColumn::LocationCity], item.city);
    QVERIFY(!record[PackageColumn::OuterId].isEmpty());
    QCOMPARE(record[PackageColumn::SkuProps].count(QLatin1Char(';')), item.skus.size());
    for (const DemoSku &sku : item.skus) {
        QVERIFY2(record[PackageColumn::SkuProps].contains(
                     sku.price + QLatin1Char(':') + sku.quantity + QLatin1Char(':') + sku.outerId +
                     QLatin1Char(':') + sku.properties + QLatin1Char(';')),
                 qPrintable(record[PackageColumn::SkuProps]));
        if (!sku.alias.isEmpty())
            QVERIFY(record[PackageColumn::PropAlias].contains(sku.alias));
    }
    const qsizetype pictureCount = item.itemPictures.size() + item.propertyPictures.size();
    QCOMPARE(record[PackageColumn::PictureStatus], QStringLiteral("1;").repeated(pictureCount));
    QVERIFY(record[PackageColumn::Description].contains(item.descriptionText));
    // Its pictures point at the local copies.
    QVERIFY(!record[PackageColumn::Description].contains(QStringLiteral("/pics/")));
}

void TestDemo::refusedItemRequest_data()
{
    QTest::addColumn<QString>("appKey");
    QTest::addColumn<QString>("secret");
    QTest::addColumn<QString>("account");
    QTest::addColumn<QString>("numIid");
    QTest::addColumn<QByteArray>("from");
    QTest::addColumn<QByteArray>("to");
    QTest::addColumn<QString>("subCode");

    const QString key = QString::fromLatin1(DemoAppKey);
    const QString secret = QString::fromLatin1(DemoAppSecret);
    const QString account = QString::fromLatin1(DemoAccountCode);
    const QString item = DemoItems().first().numIid;
    const QString other = DemoItems().last().numIid;
    QTest::newRow("another secret")
        << key << QStringLiteral("not-the-secret") << account << item << QByteArray()
        << QByteArray() << QStringLiteral("isv.invalid-signature");
    QTest::newRow("item id changed after signing")
        << key << secret << account << item << ("num_iid=" + item.toLatin1())
        << ("num_iid=" + other.toLatin1()) << QStringLiteral("isv.invalid-signature");
    QTest::newRow("signature with a character more")
        << key << secret << account << item << QByteArray("&sign=") << QByteArray("&sign=x")
        << QStringLiteral("isv.invalid-signature");
    QTest::newRow("no signature") << key << secret << account << item << QByteArray("&sign=")
                                  << QByteArray("&sig=") << QStringLiteral("isv.missing-parameter");
    QTest::newRow("unknown app key")
        << QStringLiteral("99999999") << secret << account << item << QByteArray() << QByteArray()
        << QStringLiteral("isv.appkey-not-exists");
    QTest::newRow("another account")
        << key << secret << QStringLiteral("SOMEONE-ELSE") << item << QByteArray() << QByteArray()
        << QStringLiteral("isv.invalid-account");
    QTest::newRow("unknown item") << key << secret << account << QStringLiteral("123")
                                  << QByteArray() << QByteArray()
                                  << QStringLiteral("isv.item-not-exist");
}

void TestDemo::refusedItemRequest()
{
    QFETCH(QString, appKey);
    QFETCH(QString, secret);
    QFETCH(QString, account);
    QFETCH(QString, numIid);
    QFETCH(QByteArray, from);
    QFETCH(QByteArray, to);
    QFETCH(QString, subCode);

    RelayRequestSettings relay = demoRelay();
    relay.AppKey = appKey;
    relay.AppSecret = secret;
    relay.AccountCode = account;
    Reply reply;
    askForItem(relay, numIid, QStringLiteral("TB"), reply, from, to);
    if (QTest::currentTestFailed())
        return;
    QCOMPARE(reply.status, 200);
    const RelayAnswer answer = ReadRelayAnswer(reply.body);
    QVERIFY2(answer.isError, reply.body.left(200).constData());
    QCOMPARE(TextBetween(answer.text, QStringLiteral("<sub_code>"), QStringLiteral("</sub_code>"))
                 .section(QLatin1Char(':'), 0, 0),
             subCode);
    QVERIFY(!answer.text.contains(QStringLiteral("<item>")));
}

void TestDemo::pictures_data()
{
    itemAnswer_data();
}

void TestDemo::pictures()
{
    QFETCH(int, index);
    const DemoItem &item = DemoItems().at(index);
    Reply reply;
    askForItem(demoRelay(), item.numIid, QStringLiteral("TB"), reply);
    if (QTest::currentTestFailed())
        return;
    QTemporaryDir folder;
    const ItemExtraction extraction = extract(reply.body, folder.path());
    const QStringList addresses = extraction.itemPictures.UrlList +
                                  extraction.propertyPictures.UrlList +
                                  extraction.descPictures.UrlList;
    const qsizetype named = item.itemPictures.size() + item.propertyPictures.size() +
                            item.descPictures.size() + (item.background ? 1 : 0);
    QCOMPARE(addresses.size(), named);

    for (const QString &address : addresses) {
        const QUrl url(address);
        QCOMPARE(url.authority(), m_hostAndPort);
        Reply picture;
        send(QNetworkRequest(url), {}, picture);
        if (QTest::currentTestFailed())
            return;
        QVERIFY2(picture.status == 200, qPrintable(address));
        QVERIFY2(picture.contentType.startsWith("image/"), qPrintable(address));
        QImage image;
        QVERIFY2(image.loadFromData(picture.body), qPrintable(address));
        QVERIFY(image.width() >= 100 && image.height() >= 100);
    }
}

void TestDemo::descriptionPictureNamesDiffer()
{
    // The items of a package share one description folder: two pictures of one name would show
    // the later item's picture in both descriptions.
    QTemporaryDir folder;
    QStringList files;
    for (const DemoItem &item : DemoItems())
        files += extract(DemoItemAnswer(item, QStringLiteral("http://127.0.0.1:1")), folder.path())
                     .descPictures.FileList;
    QVERIFY(!files.isEmpty());
    QStringList distinct = files;
    distinct.removeDuplicates();
    QCOMPARE(distinct.size(), files.size());
}

void TestDemo::startupRequests()
{
    // The relay address file names the server itself.
    RelayHostLookup lookup(m_settings.MakerSite, QStringLiteral("default.invalid"),
                           QStringLiteral("fallback.invalid"));
    lookup.start();
    QVERIFY(WaitForFinished(lookup));
    QCOMPARE(lookup.host(), m_hostAndPort);

    QuotaRequest quota(m_settings.RelayHost, m_settings.AccountCode);
    quota.start();
    QVERIFY(WaitForFinished(quota));
    QVERIFY(quota.notice().visible);
    const QString caption = QStringLiteral("当月淘宝API剩余流量:");
    const QString text = quota.notice().text;
    QVERIFY2(text.startsWith(caption), qPrintable(text));
    bool isNumber = false;
    const int remaining = text.mid(caption.size()).toInt(&isNumber);
    QVERIFY2(isNumber && remaining > 0 && remaining <= DemoQuotaAtStart, qPrintable(text));

    QTemporaryDir folder;
    const QString tipsFile = folder.filePath(QStringLiteral("ORVTips.txt"));
    const QString errorLog = folder.filePath(QStringLiteral("Error.log"));
    TipsFetch tips(m_settings.TipsBaseURL, tipsFile, errorLog);
    tips.setWait(0);
    tips.start();
    QVERIFY(WaitForFinished(tips));
    const std::optional<QString> line = FirstTipsLine(tipsFile);
    QVERIFY(line.has_value());
    QVERIFY(line->contains(QStringLiteral("演示")));
    QVERIFY(!QFile::exists(errorLog));
}

void TestDemo::pagesOfTheMakerSite_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QByteArray>("expected");
    // The updater finds the installed version current.
    QTest::newRow("version") << QStringLiteral("/Orvane/versioninfo.asp")
                             << QByteArray(ORVANE_VERSION_TEXT);
    QTest::newRow("home page") << QStringLiteral("/") << QByteArray("<html>");
    QTest::newRow("help") << QStringLiteral("/helporv/") << QByteArray("<html>");
}

void TestDemo::pagesOfTheMakerSite()
{
    QFETCH(QString, path);
    QFETCH(QByteArray, expected);
    Reply reply;
    send(QNetworkRequest(QUrl(QStringLiteral("http://") + m_settings.MakerSite + path)), {}, reply);
    if (QTest::currentTestFailed())
        return;
    QCOMPARE(reply.status, 200);
    QVERIFY2(path.endsWith(QStringLiteral(".asp")) ? reply.body == expected
                                                   : reply.body.contains(expected),
             reply.body.constData());
}

QTEST_MAIN(TestDemo)
#include "tst_demo.moc"

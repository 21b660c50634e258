#pragma once

// A program folder with a group of checked rows and the main window over it, against a
// loopback relay that checks each request's signature and answers from fixture files, and
// a picture server.

#include "guibase/progresspanel.h"
#include "readwholefile.h"
#include "recordingprompt.h"
#include "shell/tfrmfromdownload.h"
#include "sourcelist/sourcelistmodel.h"
#include "storefixture.h"
#include "support/signrequest.h"
#include "testhttpserver.h"

#include <QAction>
#include <QCheckBox>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QNetworkProxy>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <memory>

#include <QApplication>

using namespace Qt::StringLiterals;

inline const QString Answers = QStringLiteral(ORVANE_DOWNLOAD_FIXTURES) + u"/answers/"_s;
inline const QString Packages = QStringLiteral(ORVANE_DOWNLOAD_FIXTURES) + u"/packages/"_s;

inline const QString SkuItem = u"item_three_skus_with_aliases.xml"_s;
inline const QString PictureItem = u"item_and_property_pictures_outer_id_from_props_name.xml"_s;
inline const QString DescriptionItem = u"description_every_picture_marker_entities_links.xml"_s;

inline QByteArray FixtureAnswer(const QString &name)
{
    return ReadWholeFile(Answers + name);
}

// Whether the body is signed with `secret` the way the relay checks it: the parameters before
// "&sign=", each line without its "=", framed by the secret.
inline bool SignedCorrectly(const QByteArray &body, const QString &secret)
{
    const qsizetype sign = body.indexOf("&sign=");
    if (sign < 0)
        return false;
    const QStringList lines = QString::fromUtf8(body.left(sign)).split(u'&');
    const QString signature = QString::fromLatin1(body.mid(sign + 6, 32));
    return lines.size() == 8 && SignRequest(lines.join(u"\r\n"_s) + u"\r\n"_s, secret) == signature;
}

inline QString BodyValue(const QByteArray &body, const QByteArray &key)
{
    for (const QByteArray &pair : body.split('&')) {
        if (pair.startsWith(key + '='))
            return QString::fromUtf8(pair.mid(key.size() + 1));
    }
    return {};
}

// Sends the requests for every host but the loopback address to the test server, as their
// proxy.
class PictureHostsProxy final : public QNetworkProxyFactory
{
public:
    explicit PictureHostsProxy(quint16 port) : m_port(port) {}

    QList<QNetworkProxy> queryProxy(const QNetworkProxyQuery &query) override
    {
        if (query.peerHostName() == u"127.0.0.1"_s)
            return {QNetworkProxy::NoProxy};
        return {QNetworkProxy(QNetworkProxy::HttpProxy, u"127.0.0.1"_s, m_port)};
    }

private:
    quint16 m_port;
};

// A program folder with one group of checked rows, the relay and the maker's site on one
// loopback server that also serves the pictures of the fixtures' hosts, as their proxy.
struct Fixture
{
    StoreFixture store{u"run"_s};
    TestHttpServer server;
    MainWindowSetup setup;
    std::unique_ptr<TfrmFromDownload> window;
    QHash<QString, QString> answers; // item id -> fixture answer
    QList<QByteArray> relayBodies;
    QStringList captionsAtRequest; // the panel's caption as each item was requested
    QList<qint64> rowKeys;
    QString packageFolder;

    explicit Fixture(const QList<QPair<QString, QString>> &items)
    {
        if (!server.start())
            qFatal("fixture");
        // The fixtures name pictures on other hosts: their requests come here.
        QNetworkProxyFactory::setApplicationProxyFactory(new PictureHostsProxy(server.port()));
        server.serve(u"/remoteip.htm"_s,
                     "<remoteip> " + server.hostAndPort().toLatin1() + " </remoteip>");
        server.serve(u"/Orvane/getflow.asp"_s, "888", "text/plain");
        server.serve(u"/tips/ORVTIPS.asp"_s, "tip", "text/plain");
        server.answer(u"/openapi/getdata.aspx"_s, [this](const TestHttpServer::Request &request) {
            relayBodies.append(request.body);
            captionsAtRequest.append(window->progressPanel()->caption());
            TestHttpServer::Response response;
            response.contentType = "text/xml;charset=utf-8";
            if (!SignedCorrectly(request.body, setup.settings.AppSecret))
                response.body = "<error_response><msg>Invalid signature</msg></error_response>";
            else
                response.body = itemAnswer(BodyValue(request.body, "num_iid"));
            return response;
        });
        for (const char *picture :
             {"/bao/uploaded/i1/p1.jpg", "/bao/uploaded/i2/p2.jpg", "/d/a.jpg", "/d/attr.gif",
              "/d/bg.png", "/d/q.jpg", "/d/raw.jpg"})
            server.serve(QLatin1String(picture), QByteArray("picture ") + picture, "image/jpeg");
        // /bao/uploaded/i3/q.jpg is missing.

        setup.db = store.db();
        setup.programFolder = store.programFolder();
        setup.version = u"2.10.0.3"_s;
        setup.settings.MakerSite = server.hostAndPort();
        setup.settings.TipsBaseURL = server.url(u"/tips/"_s).toString();
        setup.settings.AppKey = u"12=34"_s;
        setup.settings.AppSecret = u"topsecret"_s;
        setup.settings.AccountCode = u"acct 9"_s;

        const qint64 group = store.addGroup(u"G"_s);
        for (const auto &[id, answer] : items) {
            answers.insert(id, answer);
            const QString link = answer == PictureItem
                                     ? u"http://detail.tmall.com/item.htm?id="_s + id
                                     : u"http://item.taobao.com/item.htm?id="_s + id;
            rowKeys.append(store.addRow(
                {.group = group, .numIid = id, .url = link, .title = id, .salePrice = 9.5}));
        }
        packageFolder = store.filePath(u"out"_s);
        QDir().mkpath(packageFolder);
    }
    ~Fixture()
    {
        window.reset();
        QNetworkProxyFactory::setApplicationProxyFactory(nullptr);
    }

    QString package() const { return packageFolder + u"/pkg.csv"_s; }

    // The fixture answer of the item `id`, with that id: the relay answers the item asked for.
    QByteArray itemAnswer(const QString &id) const
    {
        QByteArray answer = FixtureAnswer(answers.value(id));
        const qsizetype from = answer.indexOf("<num_iid>");
        const qsizetype to = answer.indexOf("</num_iid>", from);
        if (from >= 0 && to > from)
            answer.replace(from + 9, to - from - 9, id.toUtf8());
        return answer;
    }

    void start(bool version56 = false, bool descLocal = false)
    {
        window = std::make_unique<TfrmFromDownload>(setup);
        window->setRowInterval(10);
        window->setPictureReadTimeout(500);
        window->setRelayDeadline(2000);
        window->show();
        QTRY_COMPARE_WITH_TIMEOUT(model()->rowCount(), rowKeys.size(), 10000);
        find<QLineEdit>(u"_SaveFile"_s)->setText(QDir::toNativeSeparators(package()));
        find<QRadioButton>(version56 ? u"_Version56"_s : u"_Version55"_s)->setChecked(true);
        find<QCheckBox>(u"_chkDescLocal"_s)->setChecked(descLocal);
        find<QCheckBox>(u"_PagePrice"_s)->setChecked(false);
        find<QCheckBox>(u"_chkClearLink"_s)->setChecked(true);
    }

    template <typename T> T *find(const QString &name) const
    {
        T *widget = window->findChild<T *>(name);
        if (!widget)
            qFatal("no control %s", qPrintable(name));
        return widget;
    }
    SourceListModel *model() const { return window->listModel(); }
    void clickStart() const { find<QAction>(u"_Start"_s)->trigger(); }
    bool busy() const { return window->progressPanel()->isBusy(); }
    QStringList storedDownloads() const
    {
        return store.column(
            u"select IsDownload || bcheck || '|' || substr(ifnull(remark, ''), 1, 3) from TB_URL "
            "order by uniqid"_s);
    }
};

// Presses a button of the file-exists dialog as soon as it shows.
inline void AnswerFileExists(const QString &button)
{
    auto *poll = new QTimer;
    QObject::connect(poll, &QTimer::timeout, poll, [poll, button] {
        for (QWidget *top : QApplication::topLevelWidgets()) {
            if (top->objectName() == u"frmMsgBox"_s && top->isVisible()) {
                poll->deleteLater();
                if (button.isEmpty())
                    static_cast<QDialog *>(top)->reject();
                else
                    top->findChild<QPushButton *>(button)->click();
                return;
            }
        }
    });
    poll->start(10);
}

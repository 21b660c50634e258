#pragma once

// A program folder with a group of checked rows and the main window over it, against a
// loopback relay that checks each request's signature and answers from fixture files, and
// a picture server.

#include "guibase/progresspanel.h"
#include "readwholefile.h"
#include "recordingprompt.h"
#include "relayharness.h"
#include "runwindow.h"
#include "shell/tfrmfromdownload.h"
#include "sourcelist/sourcelistmodel.h"
#include "storefixture.h"
#include "testhttpserver.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <memory>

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

// The port of `server`, started; a server that does not listen ends the test program.
inline quint16 StartedPort(TestHttpServer &server)
{
    if (!server.start())
        qFatal("the loopback server does not listen");
    return server.port();
}

// A program folder with one group of checked rows, the relay and the maker's site on one
// loopback server that also serves the pictures of the fixtures' hosts, as their proxy.
struct Fixture
{
    StoreFixture store{u"run"_s};
    TestHttpServer server;
    // The fixtures name pictures on other hosts: their requests come here.
    PictureHostsProxy proxy{StartedPort(server)};
    RelayAccount account;
    TestRelay relay{server, account.appSecret};
    MainWindowSetup setup =
        RunWindowSetup(store.db(), store.programFolder(), server.hostAndPort(), account);
    std::unique_ptr<TfrmFromDownload> window;
    QHash<QString, QString> answers; // item id -> fixture answer
    QList<QByteArray> &relayBodies = relay.bodies();
    QStringList captionsAtRequest; // the panel's caption as each item was requested
    QList<qint64> rowKeys;
    QString packageFolder;

    explicit Fixture(const QList<QPair<QString, QString>> &items)
    {
        ShortenStartUp(setup);
        ServeMakerSite(server);
        relay.setOnRequest([this](const TestHttpServer::Request &) {
            captionsAtRequest.append(window->progressPanel()->caption());
        });
        ServePictures(server,
                      {u"/bao/uploaded/i1/p1.jpg"_s, u"/bao/uploaded/i2/p2.jpg"_s, u"/d/a.jpg"_s,
                       u"/d/attr.gif"_s, u"/d/bg.png"_s, u"/d/q.jpg"_s, u"/d/raw.jpg"_s});
        // /bao/uploaded/i3/q.jpg is missing.

        const qint64 group = store.addGroup(u"G"_s);
        for (const auto &[id, answer] : items) {
            answers.insert(id, answer);
            relay.answerItem(id, itemAnswer(id));
            const QString link = answer == PictureItem
                                     ? u"http://detail.tmall.com/item.htm?id="_s + id
                                     : u"http://item.taobao.com/item.htm?id="_s + id;
            rowKeys.append(store.addRow(
                {.group = group, .numIid = id, .url = link, .title = id, .salePrice = 9.5}));
        }
        packageFolder = store.filePath(u"out"_s);
        QDir().mkpath(packageFolder);
    }
    ~Fixture() { window.reset(); }

    QString package() const { return packageFolder + u"/pkg.csv"_s; }

    // The fixture answer of the item `id`, with that id: the relay answers the item asked for.
    QByteArray itemAnswer(const QString &id) const
    {
        return WithItemId(FixtureAnswer(answers.value(id)), id);
    }

    void start(bool version56 = false, bool descLocal = false)
    {
        window = std::make_unique<TfrmFromDownload>(setup);
        window->setRowInterval(10);
        window->setPictureReadTimeout(500);
        window->setPictureRetryPause(20);
        window->setRelayDeadline(2000);
        window->show();
        QTRY_COMPARE_WITH_TIMEOUT(model()->rowCount(), rowKeys.size(), 10000);
        // 开始下载 is off until the relay's address is known.
        QTRY_VERIFY_WITH_TIMEOUT(window->relayHostKnown(), 10000);
        ChooseRunOptions(*window, package(), version56, descLocal);
    }

    template <typename T> T *find(const QString &name) const
    {
        return RunControl<T>(*window, name);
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

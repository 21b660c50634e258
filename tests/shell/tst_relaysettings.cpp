#include "filesizelimit.h"
#include "readonlyfolder.h"
#include "readwholefile.h"
#include "recordingprompt.h"
#include "shell/relaysettingsdialog.h"
#include "support/relaysettings.h"

#include <QCheckBox>
#include <QFile>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;

Q_DECLARE_METATYPE(RelayField)

namespace {

// Settings that pass every check; each case spoils one value.
AppSettings goodSettings()
{
    AppSettings settings;
    settings.AppKey = u"12345678"_s;
    settings.AppSecret = u"0a1b2c3d4e5f"_s;
    settings.AccountCode = u"acct 9 店"_s;
    settings.NoticeText = u"　第一行\r\n第二行　"_s;
    settings.TipsBaseURL = u"https://tips.example.com:8443/orv/"_s;
    return settings;
}

const QByteArray IniBefore = "[Endpoints]\nRelayHost=10.0.0.1:81\n"
                             "[Relay]\nAppKey=oldkey\nAppSecret=oldsecret\nAccountCode=c1\n"
                             "[Window]\nSortColumn=3\n";

// Types `text` key by key; a character beyond Latin-1 comes as an input method gives it.
void typeText(QWidget *widget, const QString &text)
{
    for (const QChar c : text) {
        if (c.unicode() < 0x80)
            QTest::keyClick(widget, c.toLatin1());
        else
            QTest::sendKeyEvent(QTest::Click, widget, Qt::Key_unknown, QString(c), Qt::NoModifier);
    }
}

// A program folder with an Orvane.ini, and the dialog on the settings read from it.
struct Fixture
{
    QTemporaryDir dir;
    QString folder = dir.path() + u'/';
    QString ini = folder + u"Orvane.ini"_s;
    RecordingPrompt prompt;
    RelaySettingsDialog dialog{folder};
    QSignalSpy saved{&dialog, &RelaySettingsDialog::settingsSaved};

    Fixture()
    {
        QFile file(ini);
        if (!file.open(QIODevice::WriteOnly) || file.write(IniBefore) != IniBefore.size())
            qFatal("fixture");
        file.close();
        dialog.setSettings(LoadAppSettings(folder));
        dialog.show();
    }

    template <typename T> T *control(const QString &name) const
    {
        auto *found = dialog.findChild<T *>(name);
        if (!found)
            qFatal("no control %s", qPrintable(name));
        return found;
    }

    void type(const QString &name, const QString &text) const
    {
        auto *edit = control<QLineEdit>(name);
        edit->clear();
        typeText(edit, text);
    }

    // Every field typed as `settings` holds.
    void typeAll(const AppSettings &settings) const
    {
        type(u"_AppKey"_s, settings.AppKey);
        type(u"_AppSecret"_s, settings.AppSecret);
        type(u"_AccountCode"_s, settings.AccountCode);
        auto *notice = control<QPlainTextEdit>(u"_NoticeText"_s);
        notice->clear();
        const QStringList lines = settings.NoticeText.split(u"\r\n"_s);
        for (qsizetype i = 0; i < lines.size(); ++i) {
            if (i > 0)
                QTest::keyClick(notice, Qt::Key_Return);
            typeText(notice, lines[i]);
        }
        type(u"_TipsBaseURL"_s, settings.TipsBaseURL);
    }

    void clickOk() const { QTest::mouseClick(control<QPushButton>(u"_OK"_s), Qt::LeftButton); }
};

} // namespace

class TestRelaySettings : public QObject
{
    Q_OBJECT

private slots:
    void fault_data();
    void fault();
    void okSavesTheRelayValuesAndHandsThemOn();
    void badInputIsRefusedAndNothingIsSaved_data();
    void badInputIsRefusedAndNothingIsSaved();
    void failedSaveKeepsTheDialogOpen_data();
    void failedSaveKeepsTheDialogOpen();
    void cancelSavesNothing();
};

void TestRelaySettings::fault_data()
{
    QTest::addColumn<QString>("key"); // the [Relay] value spoilt
    QTest::addColumn<QString>("value");
    QTest::addColumn<RelayField>("field");
    QTest::addColumn<QString>("says");
    QTest::addColumn<bool>("tipsWrongToo");

    using F = RelayField;
    QTest::newRow("all good") << u"AppKey"_s << u"12345678"_s << F::None << QString() << false;
    QTest::newRow("empty notice") << u"NoticeText"_s << QString() << F::None << QString() << false;
    QTest::newRow("notice of blanks")
        << u"NoticeText"_s << u" 　 "_s << F::None << QString() << false;
    QTest::newRow("http tips, port")
        << u"TipsBaseURL"_s << u"http://127.0.0.1:81/"_s << F::None << QString() << false;
    QTest::newRow("empty key") << u"AppKey"_s << QString() << F::AppKey << u"请填写App Key."_s
                               << false;
    QTest::newRow("key inner blank")
        << u"AppKey"_s << u"123 45"_s << F::AppKey << u"App Key不能含有空格."_s << false;
    QTest::newRow("key tab") << u"AppKey"_s << u"123\t45"_s << F::AppKey
                             << u"App Key不能含有空格."_s << false;
    QTest::newRow("key leading blank")
        << u"AppKey"_s << u" 12345"_s << F::AppKey << u"App Key的首尾不能有空格."_s << false;
    QTest::newRow("key line break")
        << u"AppKey"_s << u"123\r\n45"_s << F::AppKey << u"App Key不能含有换行."_s << false;
    QTest::newRow("empty secret") << u"AppSecret"_s << QString() << F::AppSecret
                                  << u"请填写App Secret."_s << false;
    QTest::newRow("secret ideographic blank") << u"AppSecret"_s << u"abc　"_s << F::AppSecret
                                              << u"App Secret的首尾不能有空格."_s << false;
    QTest::newRow("empty account")
        << u"AccountCode"_s << QString() << F::AccountCode << u"请填写账号代码."_s << false;
    QTest::newRow("account trailing blank") << u"AccountCode"_s << u"acct 9 "_s << F::AccountCode
                                            << u"账号代码的首尾不能有空格."_s << false;
    QTest::newRow("account line break") << u"AccountCode"_s << u"acct\n9"_s << F::AccountCode
                                        << u"账号代码不能含有换行."_s << false;
    const QString notWeb = u"提示信息地址须是 http:// 或 https:// 开头"_s;
    QTest::newRow("tips empty") << u"TipsBaseURL"_s << QString() << F::TipsBaseURL
                                << u"请填写提示信息地址."_s << false;
    QTest::newRow("tips ftp") << u"TipsBaseURL"_s << u"ftp://a.example/"_s << F::TipsBaseURL
                              << notWeb << false;
    QTest::newRow("tips no scheme")
        << u"TipsBaseURL"_s << u"www.example.com/tips/"_s << F::TipsBaseURL << notWeb << false;
    QTest::newRow("tips no host") << u"TipsBaseURL"_s << u"http:///tips/"_s << F::TipsBaseURL
                                  << notWeb << false;
    QTest::newRow("tips query") << u"TipsBaseURL"_s << u"http://a.example/t?x=1/"_s
                                << F::TipsBaseURL << notWeb << false;
    QTest::newRow("tips inner blank") << u"TipsBaseURL"_s << u"http://a.example/t ips/"_s
                                      << F::TipsBaseURL << u"提示信息地址不能含有空格."_s << false;
    QTest::newRow("tips without the last slash")
        << u"TipsBaseURL"_s << u"http://a.example"_s << F::TipsBaseURL
        << u"提示信息地址须以 / 结尾"_s << false;
    QTest::newRow("first fault wins")
        << u"AppKey"_s << u"a b"_s << F::AppKey << u"App Key"_s << true;
}

void TestRelaySettings::fault()
{
    QFETCH(QString, key);
    QFETCH(QString, value);
    QFETCH(RelayField, field);
    QFETCH(QString, says);
    QFETCH(bool, tipsWrongToo);

    AppSettings settings = goodSettings();
    const QHash<QString, QString AppSettings::*> fields{
        {u"AppKey"_s, &AppSettings::AppKey},           {u"AppSecret"_s, &AppSettings::AppSecret},
        {u"AccountCode"_s, &AppSettings::AccountCode}, {u"NoticeText"_s, &AppSettings::NoticeText},
        {u"TipsBaseURL"_s, &AppSettings::TipsBaseURL},
    };
    settings.*fields.value(key) = value;
    if (tipsWrongToo)
        settings.TipsBaseURL = u"ftp://x/"_s;

    const RelayFault found = RelaySettingsFault(settings);
    QCOMPARE(found.field, field);
    QVERIFY2(says.isEmpty() ? found.text.isEmpty() : found.text.startsWith(says),
             qPrintable(found.text));
    if (key != u"TipsBaseURL" && !value.trimmed().isEmpty())
        QVERIFY(!found.text.contains(value)); // a secret is never shown back
}

void TestRelaySettings::okSavesTheRelayValuesAndHandsThemOn()
{
    Fixture f;
    auto *secret = f.control<QLineEdit>(u"_AppSecret"_s);
    QCOMPARE(secret->text(), u"oldsecret"_s);
    QCOMPARE(secret->echoMode(), QLineEdit::Password);
    QTest::mouseClick(f.control<QCheckBox>(u"_ShowSecret"_s), Qt::LeftButton);
    QCOMPARE(secret->echoMode(), QLineEdit::Normal);
    QTest::mouseClick(f.control<QCheckBox>(u"_ShowSecret"_s), Qt::LeftButton);
    QCOMPARE(secret->echoMode(), QLineEdit::Password);

    const AppSettings typed = goodSettings();
    f.typeAll(typed);
    f.clickOk();

    QVERIFY(f.prompt.shown().isEmpty());
    QCOMPARE(f.dialog.result(), int(QDialog::Accepted));
    QVERIFY(!f.dialog.isVisible());
    QCOMPARE(f.saved.size(), 1);
    const auto handed = f.saved.at(0).at(0).value<AppSettings>();
    const AppSettings read = LoadAppSettings(f.folder);
    for (const AppSettings &settings : {handed, read}) {
        QCOMPARE(settings.AppKey, typed.AppKey);
        QCOMPARE(settings.AppSecret, typed.AppSecret);
        QCOMPARE(settings.AccountCode, typed.AccountCode);
        QCOMPARE(settings.NoticeText, typed.NoticeText);
        QCOMPARE(settings.TipsBaseURL, typed.TipsBaseURL);
        QCOMPARE(settings.RelayHost, u"10.0.0.1:81"_s);
    }
    QCOMPARE(QFile::permissions(f.ini) &
                 ~(QFile::ReadUser | QFile::WriteUser | QFile::ReadOwner | QFile::WriteOwner),
             QFile::Permissions());
    const QSettings file(f.ini, QSettings::IniFormat);
    QCOMPARE(file.value(u"Window/SortColumn"_s).toInt(), 3);
    QVERIFY(!file.contains(u"Endpoints/MakerSite"_s));

    // Opened again, the dialog shows what is in use, the secret as dots.
    QTest::mouseClick(f.control<QCheckBox>(u"_ShowSecret"_s), Qt::LeftButton);
    f.dialog.setSettings(handed);
    QCOMPARE(secret->echoMode(), QLineEdit::Password);
    QCOMPARE(f.control<QPlainTextEdit>(u"_NoticeText"_s)->toPlainText(), u"　第一行\n第二行　"_s);
}

void TestRelaySettings::badInputIsRefusedAndNothingIsSaved_data()
{
    QTest::addColumn<QString>("control");
    QTest::addColumn<QString>("value");
    QTest::addColumn<QString>("says");

    QTest::newRow("empty key") << u"_AppKey"_s << QString() << u"App Key"_s;
    QTest::newRow("blank in the key") << u"_AppKey"_s << u"1234 5678"_s << u"App Key"_s;
    QTest::newRow("blank after the secret") << u"_AppSecret"_s << u"s3cret "_s << u"App Secret"_s;
    QTest::newRow("blank before the account") << u"_AccountCode"_s << u" acct"_s << u"账号代码"_s;
    QTest::newRow("tips not on the web")
        << u"_TipsBaseURL"_s << u"file:///tmp/"_s << u"提示信息地址"_s;
}

void TestRelaySettings::badInputIsRefusedAndNothingIsSaved()
{
    QFETCH(QString, control);
    QFETCH(QString, value);
    QFETCH(QString, says);

    Fixture f;
    f.typeAll(goodSettings());
    f.type(control, value);
    f.clickOk();

    QCOMPARE(f.prompt.shown().size(), 1);
    QCOMPARE(f.prompt.last().caption, u"提示"_s);
    QCOMPARE(f.prompt.last().icon, Prompt::Icon::Warning);
    QVERIFY2(f.prompt.last().text.contains(says), qPrintable(f.prompt.last().text));
    QVERIFY(f.dialog.isVisible());
    QCOMPARE(f.control<QLineEdit>(control)->text(), value);
    QCOMPARE(f.saved.size(), 0);
    QCOMPARE(ReadWholeFile(f.ini), IniBefore);
}

void TestRelaySettings::failedSaveKeepsTheDialogOpen_data()
{
    QTest::addColumn<bool>("fullDisk"); // else a folder the program may not write to
    QTest::newRow("read-only folder") << false;
    QTest::newRow("full disk") << true;
}

void TestRelaySettings::failedSaveKeepsTheDialogOpen()
{
    QFETCH(bool, fullDisk);
    Fixture f;
    const AppSettings typed = goodSettings();
    f.typeAll(typed);
    {
        std::optional<FileSizeLimit> diskFull;
        std::optional<ReadOnlyFolder> locked;
        if (fullDisk) {
            diskFull.emplace(8);
        } else {
            locked.emplace(f.dir.path());
            if (!locked->held())
                QSKIP("this user writes into any folder here");
        }
        f.clickOk();
    }

    QCOMPARE(f.prompt.shown().size(), 1);
    QCOMPARE(f.prompt.last().caption, u"错误"_s);
    QVERIFY2(f.prompt.last().text.contains(f.ini), qPrintable(f.prompt.last().text));
    QVERIFY(!f.prompt.last().text.contains(typed.AppSecret));
    QVERIFY(f.dialog.isVisible());
    QCOMPARE(f.control<QLineEdit>(u"_AppSecret"_s)->text(), typed.AppSecret);
    QCOMPARE(f.control<QLineEdit>(u"_AccountCode"_s)->text(), typed.AccountCode);
    QCOMPARE(f.saved.size(), 0);
    QCOMPARE(ReadWholeFile(f.ini), IniBefore);
    QCOMPARE(LoadAppSettings(f.folder).AppKey, u"oldkey"_s);

    // With the fault gone, OK saves what is still typed.
    f.clickOk();
    QCOMPARE(f.saved.size(), 1);
    QCOMPARE(LoadAppSettings(f.folder).AccountCode, typed.AccountCode);
}

void TestRelaySettings::cancelSavesNothing()
{
    Fixture f;
    f.type(u"_AppKey"_s, u"other"_s);
    QTest::mouseClick(f.control<QPushButton>(u"_Cancel"_s), Qt::LeftButton);
    QCOMPARE(f.dialog.result(), int(QDialog::Rejected));
    QCOMPARE(f.saved.size(), 0);
    QCOMPARE(ReadWholeFile(f.ini), IniBefore);
}

QTEST_MAIN(TestRelaySettings)

#include "tst_relaysettings.moc"

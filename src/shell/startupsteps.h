#pragma once

#include <QObject>
#include <QPointer>
#include <QString>

class PostOrGet;

// The start-up steps of the main window that need no window.

// The relay server address in the maker's "remoteip.htm": the text between "<remoteip>" and
// "</remoteip>", trimmed; `defaultHost` when the page has no such text (an error text has none).
[[nodiscard]] QString RelayHostFromPage(const QString &page, const QString &defaultHost);

// Finds the relay server address while the event loop goes on: asks for
// "http://" + makerSite + "/remoteip.htm" and reads it with RelayHostFromPage. The answer is
// `defaultHost` when the page cannot be had, `fallbackHost` when its address cannot even be
// formed. finished() comes once, from the event loop, with host() then set.
class RelayHostLookup final : public QObject
{
    Q_OBJECT

public:
    RelayHostLookup(const QString &makerSite, const QString &defaultHost,
                    const QString &fallbackHost, QObject *parent = nullptr);
    ~RelayHostLookup() override;

    void start();
    bool isFinished() const { return m_finished; }
    const QString &host() const { return m_host; }

signals:
    void finished();

private:
    void answered();
    void finish(const QString &host);

    QString m_makerSite;
    QString m_defaultHost;
    QString m_fallbackHost;
    QPointer<PostOrGet> m_request;
    QString m_host;
    bool m_finished = false;
};

// "岚鹊宝贝助手 V" + the first two numbers of the version ("2.10.0.0" gives V2.10).
[[nodiscard]] QString WindowCaption(const QString &version);
// "岚鹊宝贝助手 V" + the whole version.
[[nodiscard]] QString TrayHint(const QString &version);

#include "startupsteps.h"

#include "support/appidentity.h"
#include "support/httppostorget.h"
#include "support/textroutines.h"

#include <QStringList>
#include <QTimer>
#include <QUrl>

QString RelayHostFromPage(const QString &page, const QString &defaultHost)
{
    const QString found =
        TextBetween(page, QStringLiteral("<remoteip>"), QStringLiteral("</remoteip>"));
    if (found.isEmpty())
        return defaultHost;
    return TrimBlanks(found);
}

RelayHostLookup::RelayHostLookup(const QString &makerSite, const QString &defaultHost,
                                 const QString &fallbackHost, QObject *parent)
    : QObject(parent), m_makerSite(makerSite), m_defaultHost(defaultHost),
      m_fallbackHost(fallbackHost)
{}

RelayHostLookup::~RelayHostLookup() = default;

void RelayHostLookup::start()
{
    const QString address =
        QStringLiteral("http://") + m_makerSite + QStringLiteral("/remoteip.htm");
    // An address that cannot even be asked for is the one failure the fetch does not report.
    if (const QUrl url(address); !url.isValid() || url.host().isEmpty()) {
        QTimer::singleShot(0, this, [this] { finish(m_fallbackHost); });
        return;
    }
    m_request = new PostOrGet(address, {}, {}, this);
    connect(m_request, &PostOrGet::finished, this, &RelayHostLookup::answered);
    m_request->start();
}

void RelayHostLookup::answered()
{
    const QString page = m_request->page();
    m_request->deleteLater();
    finish(RelayHostFromPage(page, m_defaultHost));
}

void RelayHostLookup::finish(const QString &host)
{
    if (m_finished)
        return;
    m_finished = true;
    m_host = host;
    emit finished();
}

QString WindowCaption(const QString &version)
{
    const QStringList numbers = version.split(QLatin1Char('.'));
    return QString::fromUtf16(ApplicationTitle) + QStringLiteral(" V") +
           QStringList(numbers.mid(0, 2)).join(QLatin1Char('.'));
}

QString TrayHint(const QString &version)
{
    return QString::fromUtf16(ApplicationTitle) + QStringLiteral(" V") + version;
}

#include "startupsteps.h"

#include "support/appidentity.h"
#include "support/httppostorget.h"
#include "support/textroutines.h"

#include <QStringList>
#include <QUrl>

QString DiscoverRelayHost(const QString &makerSite, const QString &defaultHost,
                          const QString &fallbackHost)
{
    const QString address = QStringLiteral("http://") + makerSite + QStringLiteral("/remoteip.htm");
    // An address that cannot even be asked for is the one failure the fetch does not report.
    if (const QUrl url(address); !url.isValid() || url.host().isEmpty())
        return fallbackHost;
    const QString page = HttpPostOrGet(address, {});
    const QString found =
        TextBetween(page, QStringLiteral("<remoteip>"), QStringLiteral("</remoteip>"));
    if (found.isEmpty())
        return defaultHost;
    return TrimBlanks(found);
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

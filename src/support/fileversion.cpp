#include "fileversion.h"

#include <QCoreApplication>
#include <QFile>
#include <QRegularExpression>

// A program file is a few tens of megabytes at most; anything larger is not ours.
static constexpr qint64 MaxProgramFileSize = 512LL * 1024 * 1024;

QString FileVersionText()
{
    return FileVersionTextOf(QCoreApplication::applicationFilePath());
}

QString FileVersionTextOf(const QString &programFile)
{
    QFile file(programFile);
    if (!file.open(QIODevice::ReadOnly) || file.size() > MaxProgramFileSize || file.size() == 0)
        return QStringLiteral("0");
    // Mapped, not read: the record sits early in the image, and a copy of the whole program
    // file would cost every start tens of megabytes and a tenth of a second.
    uchar *mapped = file.map(0, file.size());
    if (!mapped)
        return QStringLiteral("0");
    const QByteArrayView image(mapped, file.size());

    // The marker also stands in the code that searches for it; only the copy followed by four
    // numbers and the closing ";" is the record.
    static const QRegularExpression numbers(
        QStringLiteral(R"(^(\d{1,5})\.(\d{1,5})\.(\d{1,5})\.(\d{1,5});)"));
    const QByteArray marker(VersionRecordMarker);
    for (qsizetype at = image.indexOf(marker); at >= 0; at = image.indexOf(marker, at + 1)) {
        const QString tail =
            QString::fromLatin1(image.sliced(at + marker.size())
                                    .first(qMin<qsizetype>(24, image.size() - at - marker.size())));
        const auto match = numbers.match(tail);
        if (!match.hasMatch())
            continue;
        QStringList parts;
        for (int i = 1; i <= 4; ++i)
            parts.append(QString::number(match.captured(i).toUInt()));
        return parts.join(QLatin1Char('.'));
    }
    return QStringLiteral("0");
}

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
    if (!file.open(QIODevice::ReadOnly) || file.size() > MaxProgramFileSize)
        return QStringLiteral("0");
    const QByteArray image = file.readAll();

    // The marker also stands in the code that searches for it; only the copy followed by four
    // numbers and the closing ";" is the record.
    static const QRegularExpression numbers(
        QStringLiteral(R"(^(\d{1,5})\.(\d{1,5})\.(\d{1,5})\.(\d{1,5});)"));
    const QByteArray marker(VersionRecordMarker);
    for (qsizetype at = image.indexOf(marker); at >= 0; at = image.indexOf(marker, at + 1)) {
        const QString tail = QString::fromLatin1(image.mid(at + marker.size(), 24));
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

#include "fileversion.h"

#include <QCoreApplication>
#include <QFile>
#include <QRegularExpression>

#ifdef Q_OS_WIN
#include <QDir>
#include <windows.h>
#endif

// A program file is a few tens of megabytes at most; anything larger is not ours.
static constexpr qint64 MaxProgramFileSize = 512LL * 1024 * 1024;

#ifdef Q_OS_WIN
// The file version in a program's version resource, the one Explorer shows; empty when the
// file has none.
[[nodiscard]] static QString VersionResourceText(const QString &programFile)
{
    const QString nativePath = QDir::toNativeSeparators(programFile);
    const auto *path = reinterpret_cast<const wchar_t *>(nativePath.utf16());
    DWORD ignored = 0;
    const DWORD size = ::GetFileVersionInfoSizeW(path, &ignored);
    if (size == 0)
        return {};
    QByteArray block(qsizetype(size), Qt::Uninitialized);
    if (!::GetFileVersionInfoW(path, 0, size, block.data()))
        return {};
    void *value = nullptr;
    UINT length = 0;
    if (!::VerQueryValueW(block.constData(), L"\\", &value, &length) || !value ||
        length < sizeof(VS_FIXEDFILEINFO))
        return {};
    const auto *info = static_cast<const VS_FIXEDFILEINFO *>(value);
    if (info->dwSignature != VS_FFI_SIGNATURE)
        return {};
    const QStringList parts{QString::number(HIWORD(info->dwFileVersionMS)),
                            QString::number(LOWORD(info->dwFileVersionMS)),
                            QString::number(HIWORD(info->dwFileVersionLS)),
                            QString::number(LOWORD(info->dwFileVersionLS))};
    return parts.join(QLatin1Char('.'));
}
#endif

QString FileVersionText()
{
    return FileVersionTextOf(QCoreApplication::applicationFilePath());
}

QString FileVersionTextOf(const QString &programFile)
{
#ifdef Q_OS_WIN
    // There the version resource is the program's version; a file without one (a stand-in
    // program of the tests) is still read for the embedded record.
    if (const QString version = VersionResourceText(programFile); !version.isEmpty())
        return version;
#endif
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

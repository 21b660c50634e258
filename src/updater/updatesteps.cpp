#include "updatesteps.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QRegularExpression>

#include "support/pumpwait.h"

#include <sodium.h>

#include <array>
#include <optional>

namespace {

using VersionNumbers = std::array<quint32, 4>;

std::optional<VersionNumbers> parseVersion(const QString &text)
{
    static const QRegularExpression pattern(QStringLiteral(R"(^\d{1,9}(\.\d{1,9}){0,3}$)"));
    const QString trimmed = text.trimmed();
    if (!pattern.match(trimmed).hasMatch())
        return std::nullopt;
    VersionNumbers numbers{};
    const QStringList parts = trimmed.split(QLatin1Char('.'));
    for (qsizetype i = 0; i < parts.size(); ++i)
        numbers[size_t(i)] = parts.at(i).toUInt();
    return numbers;
}

} // namespace

bool IsNewerVersion(const QString &installedVersion, const QString &serverVersion)
{
    const auto server = parseVersion(serverVersion);
    if (!server)
        return false;
    // An installed program without a readable version is older than any real one.
    const VersionNumbers installed = parseVersion(installedVersion).value_or(VersionNumbers{});
    return installed < *server;
}

QString UpdateSizeText(qint64 bytes)
{
    constexpr qint64 MiB = 1048576;
    const bool inMegabytes = bytes >= MiB;
    const double value = inMegabytes ? double(bytes) / double(MiB) : double(bytes) / 1024.0;
    const QString text = QString::asprintf("%8.2f", value) +
                         (inMegabytes ? QStringLiteral("MB)") : QStringLiteral("KB)"));
    return QLatin1Char('(') + text.trimmed();
}

QString VerifyBuildSignature(const QByteArray &data, const QByteArray &signature,
                             const QString &publicKeyBase64)
{
    if (sodium_init() < 0)
        return QStringLiteral("签名库无法初始化");

    const auto key = QByteArray::fromBase64Encoding(publicKeyBase64.trimmed().toLatin1(),
                                                    QByteArray::AbortOnBase64DecodingErrors);
    if (!key || key.decoded.size() != crypto_sign_PUBLICKEYBYTES)
        return QStringLiteral("没有有效的公钥");

    QByteArray rawSignature = signature;
    if (rawSignature.size() != crypto_sign_BYTES) {
        const auto decoded = QByteArray::fromBase64Encoding(
            signature.trimmed(), QByteArray::AbortOnBase64DecodingErrors);
        rawSignature = decoded ? *decoded : QByteArray();
    }
    if (rawSignature.size() != crypto_sign_BYTES)
        return QStringLiteral("签名格式不正确");

    if (crypto_sign_verify_detached(
            reinterpret_cast<const unsigned char *>(rawSignature.constData()),
            reinterpret_cast<const unsigned char *>(data.constData()), quint64(data.size()),
            reinterpret_cast<const unsigned char *>(key.decoded.constData())) != 0)
        return QStringLiteral("签名不符");
    return {};
}

QString ReplaceProgramFile(const QString &newFile, const QString &target, int waitMs,
                           const RenameFunction &rename)
{
    const RenameFunction renameFile = rename ? rename : [](const QString &from, const QString &to) {
        return QFile::rename(from, to);
    };
    const QString aside = target + QStringLiteral(".old~");
    QFile::remove(aside);

    // The main program ends right after it starts us; until then its file may be locked.
    if (QFile::exists(target)) {
        QDeadlineTimer deadline(waitMs);
        while (!renameFile(target, aside)) {
            if (deadline.hasExpired())
                return QStringLiteral("主程序文件被占用");
            PumpWait(100); // the window keeps answering while it waits
        }
    }

    if (!renameFile(newFile, target)) {
        if (QFile::exists(aside))
            renameFile(aside, target);
        return QStringLiteral("无法将新文件改名为主程序");
    }
    QFile::remove(aside);
    return {};
}

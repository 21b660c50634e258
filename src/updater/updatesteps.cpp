#include "updatesteps.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryFile>

#include "support/fileversion.h"
#include "support/savefile.h"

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

bool IsVersionText(const QString &text)
{
    return parseVersion(text).has_value();
}

bool IsSameVersion(const QString &version, const QString &otherVersion)
{
    const auto numbers = parseVersion(version);
    return numbers && numbers == parseVersion(otherVersion);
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

bool IsPlatformProgram(const QByteArray &bytes)
{
#ifdef Q_OS_WIN
    return bytes.startsWith("MZ");
#else
    return bytes.startsWith("\x7f"
                            "ELF");
#endif
}

QString CheckDownloadedBuild(const QString &file, const QString &offeredVersion,
                             const QString &installedVersion)
{
    QFile build(file);
    if (!build.open(QIODevice::ReadOnly))
        return build.errorString();
    if (!IsPlatformProgram(build.read(4)))
        return QStringLiteral("下载的文件不是本系统的程序");
    build.close();

    const QString buildVersion = FileVersionTextOf(file);
    if (!IsSameVersion(buildVersion, offeredVersion))
        return QStringLiteral("下载的程序版本 %1 与服务器提供的版本 %2 不符")
            .arg(buildVersion, offeredVersion.trimmed());
    if (!IsNewerVersion(installedVersion, buildVersion))
        return QStringLiteral("下载的程序版本 %1 不比已安装的版本 %2 新")
            .arg(buildVersion, installedVersion);
    return {};
}

QFileDevice::Permissions ProgramPermissions(QFileDevice::Permissions installed)
{
    QFileDevice::Permissions permissions =
        installed ? installed
                  : QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther;
    permissions |= QFile::ExeOwner | QFile::ExeUser;
    if (permissions & QFile::ReadGroup)
        permissions |= QFile::ExeGroup;
    if (permissions & QFile::ReadOther)
        permissions |= QFile::ExeOther;
    return permissions;
}

std::unique_ptr<QTemporaryFile> StageProgramFile(const QString &target, const QByteArray &program,
                                                 QFileDevice::Permissions permissions,
                                                 QString *error)
{
    // QTemporaryFile creates a file of its own (O_CREAT | O_EXCL): a name or link planted in
    // the folder is never written through. Beside the target, so that one rename replaces it.
    const QFileInfo targetInfo(target);
    auto staged = std::make_unique<QTemporaryFile>(targetInfo.absolutePath() + QLatin1Char('/') +
                                                   targetInfo.completeBaseName() +
                                                   QStringLiteral(".tmp~XXXXXX"));
    const auto fail = [&] {
        *error = staged->errorString();
        return nullptr;
    };
    if (!staged->open() || !staged->setPermissions(permissions))
        return fail();
    if (staged->write(program) != program.size() || !staged->flush())
        return fail();
    if (!SyncFileToDisk(*staged)) {
        *error = qt_error_string();
        return nullptr;
    }
    staged->close();
    return staged;
}

bool PutProgramInPlace(QTemporaryFile &staged, const QString &target, const RenameFunction &rename)
{
    const RenameFunction renameFile = rename ? rename : RenameOver;
    staged.close();
    if (!renameFile(staged.fileName(), target))
        return false;
    staged.setAutoRemove(false);
    SyncFolder(QFileInfo(target).absolutePath());
    return true;
}

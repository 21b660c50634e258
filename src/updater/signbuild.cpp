// The maker's tool for signed updates:
//   orvane-sign keygen SECRET-KEY-FILE   makes a key pair, prints the public key for
//                                        [Update] PublicKey of Orvane.ini
//   orvane-sign sign SECRET-KEY-FILE FILE writes FILE.sig, the detached signature (base64)
#include <QByteArray>
#include <QFile>
#include <QSaveFile>
#include <QTextStream>

#include <sodium.h>

namespace {

int usage()
{
    QTextStream(stderr) << "usage: orvane-sign keygen SECRET-KEY-FILE\n"
                           "       orvane-sign sign SECRET-KEY-FILE FILE\n";
    return 2;
}

bool writeSecret(const QString &path, const QByteArray &content)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    file.setPermissions(QFile::ReadOwner | QFile::WriteOwner);
    return file.write(content) == content.size() && file.commit();
}

int keygen(const QString &secretPath)
{
    unsigned char publicKey[crypto_sign_PUBLICKEYBYTES];
    unsigned char secretKey[crypto_sign_SECRETKEYBYTES];
    crypto_sign_keypair(publicKey, secretKey);
    const QByteArray secret =
        QByteArray(reinterpret_cast<const char *>(secretKey), sizeof secretKey).toBase64();
    sodium_memzero(secretKey, sizeof secretKey);
    if (!writeSecret(secretPath, secret + '\n')) {
        QTextStream(stderr) << "cannot write " << secretPath << "\n";
        return 1;
    }
    QTextStream(stdout)
        << QByteArray(reinterpret_cast<const char *>(publicKey), sizeof publicKey).toBase64()
        << "\n";
    return 0;
}

int sign(const QString &secretPath, const QString &filePath)
{
    QFile secretFile(secretPath);
    QFile input(filePath);
    if (!secretFile.open(QIODevice::ReadOnly) || !input.open(QIODevice::ReadOnly)) {
        QTextStream(stderr) << "cannot read the key or the file\n";
        return 1;
    }
    const QByteArray secret = QByteArray::fromBase64(secretFile.readAll().trimmed());
    if (secret.size() != crypto_sign_SECRETKEYBYTES) {
        QTextStream(stderr) << "not a secret key: " << secretPath << "\n";
        return 1;
    }
    const QByteArray data = input.readAll();
    unsigned char signature[crypto_sign_BYTES];
    crypto_sign_detached(
        signature, nullptr, reinterpret_cast<const unsigned char *>(data.constData()),
        quint64(data.size()), reinterpret_cast<const unsigned char *>(secret.constData()));
    QSaveFile output(filePath + QStringLiteral(".sig"));
    const QByteArray text =
        QByteArray(reinterpret_cast<const char *>(signature), sizeof signature).toBase64() + '\n';
    if (!output.open(QIODevice::WriteOnly) || output.write(text) != text.size() ||
        !output.commit()) {
        QTextStream(stderr) << "cannot write " << output.fileName() << "\n";
        return 1;
    }
    return 0;
}

} // namespace

int main(int argc, char *argv[])
{
    if (sodium_init() < 0)
        return 1;
    const QStringList args = [&] {
        QStringList list;
        for (int i = 1; i < argc; ++i)
            list.append(QString::fromLocal8Bit(argv[i]));
        return list;
    }();
    if (args.size() == 2 && args.at(0) == QLatin1String("keygen"))
        return keygen(args.at(1));
    if (args.size() == 3 && args.at(0) == QLatin1String("sign"))
        return sign(args.at(1), args.at(2));
    return usage();
}

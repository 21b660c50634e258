// The maker's tool for signed updates:
//   orvane-sign keygen [--force] SECRET-KEY-FILE  makes a key pair, prints the public key for
//                                                 [Update] PublicKey of Orvane.ini; an existing
//                                                 key file is only replaced with --force
//   orvane-sign sign SECRET-KEY-FILE FILE         writes FILE.sig, the detached signature
//                                                 (base64)
#include "support/savefile.h"

#include <QByteArray>
#include <QFile>
#include <QFileInfo>
#include <QTextStream>

#include <sodium.h>

namespace {

int usage()
{
    QTextStream(stderr) << "usage: orvane-sign keygen [--force] SECRET-KEY-FILE\n"
                           "       orvane-sign sign SECRET-KEY-FILE FILE\n";
    return 2;
}

int keygen(const QString &secretPath, bool force)
{
    // A lost secret key locks every installed updater out of new builds for good.
    const QFileInfo existing(secretPath);
    if ((existing.exists() || existing.isSymLink()) && !force) {
        QTextStream(stderr) << "orvane-sign: " << secretPath
                            << " exists; it is kept (give --force to replace it)\n";
        return 1;
    }

    unsigned char publicKey[crypto_sign_PUBLICKEYBYTES];
    unsigned char secretKey[crypto_sign_SECRETKEYBYTES];
    crypto_sign_keypair(publicKey, secretKey);
    const QByteArray secret =
        QByteArray(reinterpret_cast<const char *>(secretKey), sizeof secretKey).toBase64() + '\n';
    sodium_memzero(secretKey, sizeof secretKey);
    const QString error = SaveFileWhole(secretPath, secret, QFile::ReadOwner | QFile::WriteOwner);
    if (!error.isEmpty()) {
        QTextStream(stderr) << "orvane-sign: cannot write " << secretPath << ": " << error << "\n";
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
        QTextStream(stderr) << "orvane-sign: cannot read the key or the file\n";
        return 1;
    }
    const QByteArray secret = QByteArray::fromBase64(secretFile.readAll().trimmed());
    if (secret.size() != crypto_sign_SECRETKEYBYTES) {
        QTextStream(stderr) << "orvane-sign: not a secret key: " << secretPath << "\n";
        return 1;
    }
    const QByteArray data = input.readAll();
    unsigned char signature[crypto_sign_BYTES];
    crypto_sign_detached(
        signature, nullptr, reinterpret_cast<const unsigned char *>(data.constData()),
        quint64(data.size()), reinterpret_cast<const unsigned char *>(secret.constData()));
    const QString signaturePath = filePath + QStringLiteral(".sig");
    const QByteArray text =
        QByteArray(reinterpret_cast<const char *>(signature), sizeof signature).toBase64() + '\n';
    const QString error = SaveFileWhole(signaturePath, text);
    if (!error.isEmpty()) {
        QTextStream(stderr) << "orvane-sign: cannot write " << signaturePath << ": " << error
                            << "\n";
        return 1;
    }
    return 0;
}

} // namespace

int main(int argc, char *argv[])
{
    if (sodium_init() < 0)
        return 1;
    QStringList args;
    for (int i = 1; i < argc; ++i)
        args.append(QString::fromLocal8Bit(argv[i]));

    if (!args.isEmpty() && args.first() == QLatin1String("keygen")) {
        args.removeFirst();
        const bool force = args.removeAll(QStringLiteral("--force")) > 0;
        return args.size() == 1 ? keygen(args.first(), force) : usage();
    }
    if (args.size() == 3 && args.at(0) == QLatin1String("sign"))
        return sign(args.at(1), args.at(2));
    return usage();
}

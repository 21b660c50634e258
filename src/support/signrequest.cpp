#include "signrequest.h"

#include "textroutines.h"

#include <QCryptographicHash>

QString SignRequest(const QString &paramText, const QString &secret)
{
    QString text = paramText;
    text.remove(QLatin1Char('='));
    text.remove(QStringLiteral("\r\n"));
    const QByteArray digest =
        QCryptographicHash::hash((secret + text + secret).toUtf8(), QCryptographicHash::Md5);
    return QString::fromLatin1(digest.toHex()).toUpper();
}

QByteArray EncodeRelayAccountCode(const QString &accountCode)
{
    static const QByteArray special = " #%*+<>";
    QByteArray encoded;
    for (const char c : TrimBlanks(accountCode).toUtf8()) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte >= 0x80 || special.contains(c))
            encoded += '%' + QByteArray::number(byte, 16).toUpper().rightJustified(2, '0');
        else
            encoded += c;
    }
    return encoded;
}

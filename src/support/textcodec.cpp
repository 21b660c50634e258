#include "textcodec.h"

#include <QRegularExpression>
#include <QStringDecoder>
#include <QStringEncoder>

QByteArray EncodeGb18030(const QString &text)
{
    QStringEncoder encoder("GB18030");
    return encoder.encode(text);
}

QString DecodeGb18030(const QByteArray &bytes)
{
    QStringDecoder decoder("GB18030");
    return decoder.decode(bytes);
}

static QByteArray declaredCharset(const QByteArray &bytes, const QByteArray &contentType)
{
    static const QRegularExpression charsetPattern(
        QStringLiteral(R"(charset\s*=\s*["']?([A-Za-z0-9_\-:.]+))"),
        QRegularExpression::CaseInsensitiveOption);

    auto match = charsetPattern.match(QString::fromLatin1(contentType));
    if (match.hasMatch())
        return match.captured(1).toLatin1();

    // A meta charset sits in the page head, near the start.
    const QString head = QString::fromLatin1(bytes.left(4096));
    static const QRegularExpression metaPattern(
        QStringLiteral(R"(<meta[^>]*charset\s*=\s*["']?([A-Za-z0-9_\-:.]+))"),
        QRegularExpression::CaseInsensitiveOption);
    match = metaPattern.match(head);
    if (match.hasMatch())
        return match.captured(1).toLatin1();
    return {};
}

QString DecodeTextBytes(const QByteArray &bytes, const QByteArray &contentType)
{
    if (auto bomEncoding = QStringConverter::encodingForData(bytes)) {
        QStringDecoder decoder(*bomEncoding);
        return decoder.decode(bytes);
    }

    QByteArray charset = declaredCharset(bytes, contentType).toLower();
    // GB2312 pages carry GBK-only characters in practice; GB18030 reads them all.
    if (charset == "gb2312" || charset == "gbk" || charset == "x-gbk" || charset == "cp936")
        charset = "GB18030";
    if (!charset.isEmpty()) {
        QStringDecoder decoder(charset.constData());
        if (decoder.isValid())
            return decoder.decode(bytes);
    }

    QStringDecoder utf8(QStringConverter::Utf8);
    const QString asUtf8 = utf8.decode(bytes);
    if (!utf8.hasError())
        return asUtf8;
    return DecodeGb18030(bytes);
}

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

namespace {

struct DeclaredCharset
{
    QByteArray label; // lower case, empty when none was declared
    bool inMarkup = false;
};

DeclaredCharset declaredCharset(const QByteArray &bytes, const QByteArray &contentType)
{
    static const QRegularExpression charsetPattern(
        QStringLiteral(R"(charset\s*=\s*["']?([A-Za-z0-9_\-:.]+))"),
        QRegularExpression::CaseInsensitiveOption);

    auto match = charsetPattern.match(QString::fromLatin1(contentType));
    if (match.hasMatch())
        return {match.captured(1).toLatin1().toLower(), false};

    // A meta charset sits in the page head, near the start.
    const QString head = QString::fromLatin1(bytes.left(4096));
    static const QRegularExpression metaPattern(
        QStringLiteral(R"(<meta[^>]*charset\s*=\s*["']?([A-Za-z0-9_\-:.]+))"),
        QRegularExpression::CaseInsensitiveOption);
    match = metaPattern.match(head);
    if (match.hasMatch())
        return {match.captured(1).toLatin1().toLower(), true};
    return {};
}

// The decoder name for a declared label as browsers read it, empty for none.
QByteArray decoderNameFor(const DeclaredCharset &declared)
{
    const QByteArray &label = declared.label;
    // GB2312 pages carry GBK-only characters in practice; GB18030 reads them all.
    if (label == "gb2312" || label == "gbk" || label == "x-gbk" || label == "cp936")
        return "GB18030";
    // Browsers know no UTF-32 at all: such a label counts as none.
    if (label.startsWith("utf-32") || label.startsWith("ucs-4"))
        return {};
    if (label.startsWith("utf-16") || label == "ucs-2" || label == "unicode") {
        // Markup that could be read to find its own label is no UTF-16: browsers take UTF-8.
        if (declared.inMarkup)
            return "UTF-8";
        return label == "utf-16be" ? "UTF-16BE" : "UTF-16LE";
    }
    return label;
}

} // namespace

QString DecodeTextBytes(const QByteArray &bytes, const QByteArray &contentType)
{
    if (auto bomEncoding = QStringConverter::encodingForData(bytes)) {
        QStringDecoder decoder(*bomEncoding);
        return decoder.decode(bytes);
    }

    const QByteArray decoderName = decoderNameFor(declaredCharset(bytes, contentType));
    if (!decoderName.isEmpty()) {
        QStringDecoder decoder(decoderName.constData());
        if (decoder.isValid())
            return decoder.decode(bytes);
    }

    QStringDecoder utf8(QStringConverter::Utf8);
    const QString asUtf8 = utf8.decode(bytes);
    if (!utf8.hasError())
        return asUtf8;
    return DecodeGb18030(bytes);
}

#include "textcodec.h"

#include <QHash>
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

// The labels browsers accept for the encodings a shop page may use, and the decoder that
// reads each. A label not listed counts as none, as browsers ignore labels they do not know
// (UTF-7, UTF-32 and the like).
const QHash<QByteArray, QByteArray> &knownLabels()
{
    static const QHash<QByteArray, QByteArray> labels = [] {
        QHash<QByteArray, QByteArray> table;
        const auto add = [&table](const char *decoder, std::initializer_list<const char *> names) {
            for (const char *name : names)
                table.insert(name, decoder);
        };
        add("UTF-8", {"unicode-1-1-utf-8", "unicode11utf8", "unicode20utf8", "utf-8", "utf8",
                      "x-unicode20utf8"});
        add("UTF-16LE", {"csunicode", "iso-10646-ucs-2", "ucs-2", "unicode", "unicodefeff",
                         "utf-16", "utf-16le"});
        add("UTF-16BE", {"unicodefffe", "utf-16be"});
        // GB2312 pages carry GBK-only characters in practice; GB18030 reads them all.
        add("GB18030", {"chinese", "csgb2312", "csiso58gb231280", "gb2312", "gb_2312", "gb_2312-80",
                        "gbk", "iso-ir-58", "x-gbk", "gb18030", "cp936"});
        add("Big5", {"big5", "big5-hkscs", "cn-big5", "csbig5", "x-x-big5"});
        add("EUC-JP", {"cseucpkdfmtjapanese", "euc-jp", "x-euc-jp"});
        add("ISO-2022-JP", {"csiso2022jp", "iso-2022-jp"});
        add("Shift_JIS", {"csshiftjis", "ms932", "ms_kanji", "shift-jis", "shift_jis", "sjis",
                          "windows-31j", "x-sjis"});
        add("windows-949",
            {"cseuckr", "csksc56011987", "euc-kr", "iso-ir-149", "korean", "ks_c_5601-1987",
             "ks_c_5601-1989", "ksc5601", "ksc_5601", "windows-949"});
        add("windows-1252",
            {"ansi_x3.4-1968", "ascii", "cp1252", "cp819", "csisolatin1", "ibm819", "iso-8859-1",
             "iso-ir-100", "iso8859-1", "iso88591", "iso_8859-1", "iso_8859-1:1987", "l1", "latin1",
             "us-ascii", "windows-1252", "x-cp1252"});
        add("windows-1250", {"cp1250", "windows-1250", "x-cp1250"});
        add("windows-1251", {"cp1251", "windows-1251", "x-cp1251"});
        add("KOI8-R", {"cskoi8r", "koi", "koi8", "koi8-r", "koi8_r"});
        return table;
    }();
    return labels;
}

// The decoder for a declared label as browsers read it, empty for none.
QByteArray decoderNameFor(const DeclaredCharset &declared)
{
    const QByteArray decoder = knownLabels().value(declared.label);
    // Markup that could be read to find its own label is no UTF-16: browsers take UTF-8.
    if (declared.inMarkup && decoder.startsWith("UTF-16"))
        return "UTF-8";
    return decoder;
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

// The text routines and the charset decoding, on text, markers and limits taken from the input.
#include "fuzzsupport.h"
#include "support/textcodec.h"
#include "support/textroutines.h"

#include <fuzzer/FuzzedDataProvider.h>

namespace {

void checkTextBetween(const QString &text, const QString &start, const QString &end)
{
    const QString between = TextBetween(text, start, end);
    if (between.isEmpty())
        return;
    // The content follows the first start marker, and the end marker follows the content.
    const qsizetype contentStart = start.isEmpty() ? 0 : text.indexOf(start) + start.size();
    FUZZ_CHECK(QStringView(text).mid(contentStart, between.size()) == between, between);
    if (!end.isEmpty()) {
        FUZZ_CHECK(text.indexOf(end, contentStart) == contentStart + between.size(), between);
    } else {
        FUZZ_CHECK(contentStart + between.size() == text.size(), between);
    }
}

// PosFrom returns a 1-based position, or 0 when nothing is found. For example, "b" in "abc" gives
// 2, and mid(1, 1) reads "b". A `from` of -1 or 0 makes the first check hold by itself.
void checkPosFrom(const QString &text, const QString &sub, int from)
{
    const int pos = PosFrom(sub, text, from);
    if (pos == 0)
        return;
    // This bound is checked first, so that the mid below reads a match lying wholly inside the
    // text.
    FUZZ_CHECK(pos >= from && pos - 1 + sub.size() <= text.size(), QString::number(pos));
    FUZZ_CHECK(QStringView(text).mid(pos - 1, sub.size()) == sub, QString::number(pos));
}

void checkSplit(const QString &text, const QString &delimiter, int limit)
{
    // Even an empty text must split into one piece. The pieces joined by the delimiter must give
    // back the text.
    const QStringList pieces = SplitText(text, delimiter);
    FUZZ_CHECK(!pieces.isEmpty(), text);
    if (!delimiter.isEmpty())
        FUZZ_CHECK(pieces.join(delimiter) == text, delimiter);

    const QStringList limited = SplitTextLimited(text, delimiter, limit);
    FUZZ_CHECK(!limited.isEmpty(), text);
    if (!delimiter.isEmpty())
        FUZZ_CHECK(limited.join(delimiter) == text, delimiter);
    // A positive limit allows at most limit + 1 pieces; for example, a limit of 2 allows at most
    // 3. A limit of 0 or -1 must split exactly as SplitText does.
    if (limit > 0)
        FUZZ_CHECK(limited.size() <= limit + 1, QString::number(limited.size()));
    else
        FUZZ_CHECK(limited == pieces, delimiter);
}

void checkSmallRoutines(const QString &text, qsizetype length)
{
    // Each quote must be doubled and no other quote added; for example, "it's" must become
    // "it''s", and undoubling gives back the text.
    const QString quoted = QuoteSQL(text);
    FUZZ_CHECK(quoted.count(u'\'') == 2 * text.count(u'\''), quoted);
    FUZZ_CHECK(QString(quoted).replace(QStringLiteral("''"), QStringLiteral("'")) == text, quoted);

    if (IsNumberText(text)) {
        for (const QChar c : text)
            FUZZ_CHECK(c == u'.' || (c >= u'0' && c <= u'9'), text);
    }

    // The trimmed text must be a part of the input, with no code unit at or below 0x20 at either
    // end.
    const QString trimmed = TrimBlanks(text);
    FUZZ_CHECK(text.contains(trimmed), trimmed);
    FUZZ_CHECK(trimmed.isEmpty() ||
                   (trimmed.front().unicode() > 0x20 && trimmed.back().unicode() > 0x20),
               trimmed);

    const QString cleaned = CleanFileName(text);
    for (const QChar c : cleaned)
        FUZZ_CHECK(!QStringView(u"?*|><\"").contains(c), cleaned);
    FUZZ_CHECK(cleaned == TrimBlanks(cleaned), cleaned);

    // The prefix may be one unit short only where cutting at `length` would split a surrogate
    // pair. For example, a length of 3 on "ab" followed by an emoji (a high and low surrogate)
    // allows "ab".
    const QString left = LeftWhole(text, length);
    FUZZ_CHECK(text.startsWith(left), left);
    FUZZ_CHECK(left.size() <= length, left);
    FUZZ_CHECK(left.size() == std::min(length, text.size()) ||
                   (left.size() == length - 1 && text.at(length - 1).isHighSurrogate()),
               left);
}

void checkCodec(const std::string &bytes, const std::string &contentType)
{
    const QByteArray raw(bytes.data(), qsizetype(bytes.size()));
    // Any bytes decode without a crash; what they decode to is not checked here.
    static_cast<void>(
        DecodeTextBytes(raw, QByteArray(contentType.data(), qsizetype(contentType.size()))));
    static_cast<void>(DecodeTextBytes(raw));
    // GB18030 covers every character: valid text survives the round trip.
    const QString text = QString::fromUtf8(raw);
    FUZZ_CHECK(DecodeGb18030(EncodeGb18030(text)) == text, text);
    static_cast<void>(DecodeGb18030(raw));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    FuzzedDataProvider input(data, size);
    // The numbers and switches come from the end of the input, the markers from its start, so
    // a seed page stays mostly a page.
    const bool utf16 = input.ConsumeBool();
    // The range reaches -1 and 0 so that the unlimited branch of checkSplit is exercised too.
    const int limit = input.ConsumeIntegralInRange<int>(-1, 40);
    // The range starts below 1 to test starts before the first 1-based position.
    const int from = input.ConsumeIntegralInRange<int>(-1, 5000);
    const qsizetype length = input.ConsumeIntegralInRange<qsizetype>(0, 5000);
    const std::string startBytes = input.ConsumeRandomLengthString(24);
    const std::string endBytes = input.ConsumeRandomLengthString(24);
    const std::string contentType = input.ConsumeRandomLengthString(64);
    const std::string textBytes = input.ConsumeRemainingBytesAsString();

    // Body and markers are read the same way, so the markers can really occur in the body.
    const auto text = [&](const std::string &bytes) {
        return utf16 ? Utf16Text(bytes) : Utf8Text(bytes);
    };
    const QString body = text(textBytes);
    const QString start = text(startBytes);
    const QString end = text(endBytes);

    checkTextBetween(body, start, end);
    // The start marker also serves as the search string and as the split delimiter.
    checkPosFrom(body, start, from);
    checkSplit(body, start, limit);
    checkSmallRoutines(body, length);
    // Taking length % 32 keeps cut points inside the short marker.
    checkSmallRoutines(start, length % 32);
    checkCodec(textBytes, contentType);
    return 0;
}

// The request data of a listing search: the URL-decoding and re-encoding of its form fields,
// and the escaping of stray percent signs for the address.
#include "fuzzsupport.h"
#include "support/formdata.h"

namespace {

bool isHex(QChar c)
{
    return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F');
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));

    static_cast<void>(DecodeUrlEncoded(bytes));
    // A form body is itself well encoded: reading it again gives it back.
    if (const auto body = FormBody(bytes)) {
        const auto again = FormBody(*body);
        FUZZ_CHECK(again && *again == *body, QString::fromLatin1(*body));
    }

    // Every "%" of the escaped data starts a valid escape.
    const QString escaped = EscapeStrayPercents(QString::fromLatin1(bytes));
    for (qsizetype i = 0; i < escaped.size(); ++i) {
        if (escaped.at(i) == u'%')
            FUZZ_CHECK(i + 2 < escaped.size() && isHex(escaped.at(i + 1)) &&
                           isHex(escaped.at(i + 2)),
                       escaped);
    }
    return 0;
}

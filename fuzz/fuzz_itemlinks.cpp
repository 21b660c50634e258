// Pasted item links: their correction, the line check and the split of each insert variant.
#include "fuzzsupport.h"
#include "sources/itemlinks.h"
#include "support/textroutines.h"

#include <fuzzer/FuzzedDataProvider.h>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static const ItemLinkPrefixes prefixes = ItemLinkPrefixes::fromHosts(
        QStringLiteral("item.taobao.com"), QStringLiteral("detail.tmall.com"));

    FuzzedDataProvider input(data, size);
    const bool correct = input.ConsumeBool();
    const QStringList pasted = Utf8Text(input.ConsumeRemainingBytesAsString()).split(u'\n');
    QStringList lines = pasted;
    if (correct) {
        lines = CorrectItemLines(pasted, prefixes);
        // Auto-correct changes a line only into one the check accepts; any other stays as typed.
        FUZZ_CHECK(lines.size() == pasted.size(), pasted.join(u'\n'));
        for (qsizetype i = 0; i < lines.size(); ++i) {
            FUZZ_CHECK(lines.at(i) == pasted.at(i) ||
                           CheckItemLines({lines.at(i)}, prefixes).isEmpty(),
                       pasted.at(i) + u'|' + lines.at(i));
        }
    }

    // The check of the whole list names exactly the lines the check of each line rejects.
    const bool listGood = CheckItemLines(lines, prefixes).isEmpty();
    bool everyLineGood = true;
    for (const QString &line : std::as_const(lines)) {
        const bool lineGood = CheckItemLines({line}, prefixes).isEmpty();
        everyLineGood = everyLineGood && lineGood;

        const QString trimmed = TrimBlanks(line);
        for (const InsertVariant variant : {InsertVariant::A, InsertVariant::B, InsertVariant::C}) {
            const ItemLineFields fields = SplitItemLine(trimmed, variant, prefixes);
            // An accepted line carries a numeric id that fits its column, and its link is the
            // canonical prefix and that id, whatever the letter case it was typed in.
            if (lineGood && !trimmed.isEmpty()) {
                FUZZ_CHECK(IsNumberText(fields.id) && fields.id.size() <= ItemIdMaxLength,
                           trimmed + u'|' + fields.id);
                FUZZ_CHECK(fields.link == prefixes.shop + fields.id ||
                               fields.link == prefixes.mall + fields.id,
                           trimmed + u'|' + fields.link);
            }
            if (variant == InsertVariant::A) {
                FUZZ_CHECK(fields.sales == u"0" || IsNumberText(fields.sales), fields.sales);
                FUZZ_CHECK(fields.price == u"0" || IsNumberText(fields.price), fields.price);
            }
        }
    }
    FUZZ_CHECK(listGood == everyLineGood, lines.join(u'\n'));
    return 0;
}

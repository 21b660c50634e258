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
    QStringList lines = Utf8Text(input.ConsumeRemainingBytesAsString()).split(u'\n');
    if (correct) {
        for (QString &line : lines)
            line = CorrectItemLink(line);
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
            // An accepted line carries its numeric id after the canonical prefix.
            if (lineGood && !trimmed.isEmpty() && variant != InsertVariant::C)
                FUZZ_CHECK(IsNumberText(fields.id), trimmed + u'|' + fields.id);
            if (variant == InsertVariant::A) {
                FUZZ_CHECK(fields.sales == u"0" || IsNumberText(fields.sales), fields.sales);
                FUZZ_CHECK(fields.price == u"0" || IsNumberText(fields.price), fields.price);
            }
        }
    }
    FUZZ_CHECK(listGood == everyLineGood, lines.join(u'\n'));
    return 0;
}

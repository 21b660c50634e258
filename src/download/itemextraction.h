#pragma once

#include "packagelayout.h"
#include "picturejob.h"
#include "pricetitlerules.h"

#include <QString>
#include <QStringList>

// The item record extraction: the relay answer of one row becomes its package line, its
// picture lists and its diagnostics. Values are read by plain tag search; nothing but the
// description is entity-decoded.

struct ExtractionInput
{
    QString Response; // the relay answer, decoded from UTF-8

    bool PagePrice = false; // take the list's page price for the item and every SKU
    bool DescLocal = true;  // fetch the description pictures and point at the local copies
    bool ClearLink = true;  // turn the description's links into <div> elements
    bool Version56 = false; // the 5.6 layout, else 5.5

    // The numiid of every list row, trimmed, in list order, and the page price of the same row.
    QStringList RowIdList;
    QStringList RowPagePrices;

    QString PictureFolder;
    QString DescFolder;

    // The price and title rules of the row's group; none leaves the line as the answer has it.
    GroupRules Rules;
};

struct ItemExtraction
{
    ItemRecord record;           // every column's value, both formats
    QString ItemLine;            // the line of the chosen format, values joined by ItemLineMarker
    PictureJob itemPictures;     // worker kind 1
    PictureJob propertyPictures; // worker kind 2
    PictureJob descPictures;     // worker kind 3, started only when DescLocal
    QStringList debugLines;      // one labelled line per value, for the diagnostics memo
    // The row's completion count once the line is built: the line's own signal, plus the
    // missing description worker's when DescLocal is off. The row is complete at 4.
    int DoneSignals = 0;
};

// The value of the first <tag>…</tag> anywhere in the answer; empty when either is missing.
[[nodiscard]] QString TagValue(const QString &response, const QString &tag);

struct SkuTexts
{
    QString skuProps;  // price:quantity:outer id:properties; of every SKU, in answer order
    QString propAlias; // their aliases from the last SKU to the first, joined by ";"
};

// The SKUs of the answer ("<skus list=\"true\">"); only those with properties count. With
// `usePagePrice` every SKU takes `itemPrice`, the item's price as the line has it (its rules
// applied); otherwise every SKU's own price goes through the price rule of `rules`.
[[nodiscard]] SkuTexts ReadSkuTexts(const QString &response, bool usePagePrice,
                                    const QString &itemPrice, const GroupRules &rules = {});

// Reads the item of the answer. Creates the picture folder, and the description folder when
// DescLocal; an item picture whose file is there already is not fetched again.
[[nodiscard]] ItemExtraction ProcessXML_Source(const ExtractionInput &input);

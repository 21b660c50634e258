// The extraction of a relay answer in both package formats, with and without the page price
// and the local description pictures.
#include "download/itemextraction.h"
#include "fuzzsupport.h"

#include <fuzzer/FuzzedDataProvider.h>

namespace {

void checkInside(const PictureJob &job, const QString &folder)
{
    FUZZ_CHECK(job.UrlList.size() == job.FileList.size(), folder);
    for (const QString &file : job.FileList)
        FUZZ_CHECK(DirectlyInside(file, folder), file);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static const QString pictureFolder = ScratchFolder() + QStringLiteral("/pictures");
    static const QString descFolder = ScratchFolder() + QStringLiteral("/pictures_DESC");

    FuzzedDataProvider input(data, size);
    ExtractionInput extraction;
    extraction.PagePrice = input.ConsumeBool();
    extraction.DescLocal = input.ConsumeBool();
    extraction.ClearLink = input.ConsumeBool();
    extraction.Version56 = input.ConsumeBool();
    const std::string pagePrice = input.ConsumeRandomLengthString(12);
    extraction.Response = Utf8Text(input.ConsumeRemainingBytesAsString());
    extraction.PictureFolder = pictureFolder;
    extraction.DescFolder = descFolder;
    // The row of the item, so that the page price is taken.
    extraction.RowIdList = {QStringLiteral("1"),
                            TagValue(extraction.Response, QStringLiteral("num_iid")).trimmed()};
    extraction.RowPagePrices = {QStringLiteral("1.00"), Utf8Text(pagePrice)};

    const ItemExtraction item = ProcessXML_Source(extraction);
    checkInside(item.itemPictures, pictureFolder);
    checkInside(item.propertyPictures, pictureFolder);
    checkInside(item.descPictures, descFolder);
    if (!extraction.DescLocal)
        FUZZ_CHECK(item.descPictures.FileList.isEmpty(), item.descPictures.FileList.join(u'\n'));
    return 0;
}

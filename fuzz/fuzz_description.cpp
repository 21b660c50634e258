// The description rewriting. Besides not crashing, every local picture it points at must lie
// in the description folder, whatever names the answer gives its pictures, and the rewritten
// text may only grow as far as one local address per character.
#include "download/descriptionrewrite.h"
#include "fuzzsupport.h"

#include <fuzzer/FuzzedDataProvider.h>

namespace {

// A name Windows would read as another entry: it drops the dots and blanks a name ends with.
bool windowsSafe(const QString &name)
{
    qsizetype end = name.size();
    while (end > 0 && (name.at(end - 1) == u'.' || name.at(end - 1) == u' '))
        --end;
    return end > 0;
}

void checkSafeName(const QString &name)
{
    const QString safe = SafeDescriptionPictureName(name);
    if (safe.isEmpty())
        return;
    for (const QChar c : safe)
        FUZZ_CHECK(c != u'/' && c != u'\\' && c != u':' && c != u'&' && c.unicode() >= 0x20, safe);
    FUZZ_CHECK(safe != u"." && safe != u"..", safe);
    FUZZ_CHECK(windowsSafe(safe), safe);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static const QString descFolder = ScratchFolder() + QStringLiteral("/item_DESC");

    FuzzedDataProvider input(data, size);
    const bool descLocal = input.ConsumeBool();
    const bool clearLink = input.ConsumeBool();
    const std::string name = input.ConsumeRandomLengthString(40);
    const QString description = Utf8Text(input.ConsumeRemainingBytesAsString());

    checkSafeName(Utf8Text(name));
    const QStringList addresses = DescriptionPictureAddresses(description);
    for (const QString &address : addresses)
        checkSafeName(address.mid(address.lastIndexOf(u'/') + 1));

    const RewrittenDescription rewritten =
        RewriteDescription(description, descFolder, descLocal, clearLink);
    const PictureJob &job = rewritten.job;
    FUZZ_CHECK(job.UrlList.size() == job.FileList.size(), description);
    if (!descLocal)
        FUZZ_CHECK(job.FileList.isEmpty(), description);
    qsizetype longestLocal = 2; // doubled double quotes at least double
    for (const QString &file : job.FileList) {
        FUZZ_CHECK(DirectlyInside(file, descFolder), file);
        FUZZ_CHECK(windowsSafe(file.mid(descFolder.size() + 1)), file);
        longestLocal = qMax(longestLocal, LocalFileAddress(file).size());
    }
    // Each character of the answer becomes at most one local address: an address put in is
    // never searched again, so the text cannot grow without end.
    FUZZ_CHECK(rewritten.text.size() <= description.size() * longestLocal, description);
    return 0;
}

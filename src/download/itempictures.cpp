/*
 * Turns the picture blocks of a relay answer into the entries of the picture and picture_status
 * columns and into download jobs. Each picture's package name is the MD5 hex of its address's
 * GB18030 bytes, and its file is that name plus ".tbi" in the picture folder. Both collectors
 * split their block at each closing element tag, read the tags of that element alone, and add one
 * entry and one "1;" per picture that has a url. Only the item pass checks for files already on
 * disk.
 */
#include "itempictures.h"

#include "support/textcodec.h"
#include "support/textroutines.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>

QString PictureFileName(const QString &address)
{
    // The name depends on the address alone, so the same address in two rows or two runs maps to
    // the same file.
    return QString::fromLatin1(
        QCryptographicHash::hash(EncodeGb18030(address), QCryptographicHash::Md5).toHex());
}

QString PictureFilePath(const QString &pictureFolder, const QString &address)
{
    return pictureFolder + QDir::separator() + PictureFileName(address) + QStringLiteral(".tbi");
}

namespace {

// Searches only inside one element's piece, so each url and position come from the same picture.
QString tagIn(const QString &piece, const QString &tag)
{
    return TextBetween(piece, u'<' + tag + u'>', QStringLiteral("</") + tag + u'>');
}

} // namespace

PictureEntries CollectItemPictures(const QString &response, const QString &pictureFolder)
{
    const QString block = TextBetween(response, QStringLiteral("<item_imgs list=\"true\">"),
                                      QStringLiteral("</item_imgs>"));
    // Only this collector creates the folder. The property pictures go into the same folder.
    QDir().mkpath(pictureFolder);

    PictureEntries entries;
    // Text after the last closing tag forms a final piece with no url, and the empty-address check
    // drops it.
    for (const QString &piece : SplitText(block, QStringLiteral("</item_img>"))) {
        const QString address = tagIn(piece, QStringLiteral("url"));
        if (address.isEmpty())
            continue;
        const QString position = tagIn(piece, QStringLiteral("position"));
        const QString target = PictureFilePath(pictureFolder, address);
        // A picture of an earlier run into the same package is not fetched again.
        if (!QFile::exists(target))
            entries.job.add(address, target);
        // For a picture at position 0 this appends "<32 hex digits>:1:0:|;". The entry is written
        // even when the file already exists and is not fetched.
        entries.picture +=
            PictureFileName(address) + QStringLiteral(":1:") + position + QStringLiteral(":|;");
        entries.pictureStatus += QStringLiteral("1;");
    }
    return entries;
}

PictureEntries CollectPropertyPictures(const QString &response, const QString &pictureFolder)
{
    const QString block = TextBetween(response, QStringLiteral("<prop_imgs list=\"true\">"),
                                      QStringLiteral("</prop_imgs>"));
    PictureEntries entries;
    for (const QString &piece : SplitText(block, QStringLiteral("</prop_img>"))) {
        const QString address = tagIn(piece, QStringLiteral("url"));
        if (address.isEmpty())
            continue;
        const QString position = tagIn(piece, QStringLiteral("position"));
        const QString properties = tagIn(piece, QStringLiteral("properties"));
        // No existence check here, so every property picture is fetched again on each run.
        entries.job.add(address, PictureFilePath(pictureFolder, address));
        // For position 0 and properties "1627207:28341" this gives "<name>:2:0:1627207:28341|;".
        entries.picture += PictureFileName(address) + QStringLiteral(":2:") + position + u':' +
                           properties + QStringLiteral("|;");
        entries.pictureStatus += QStringLiteral("1;");
    }
    return entries;
}

#pragma once

#include "picturejob.h"

#include <QString>

// The item's main pictures and its property pictures: their names in the package, the
// entries of the picture and picture_status columns, and what the workers fetch.

// The MD5 of the address's GB18030 bytes as 32 lower-case hexadecimal digits: the name under
// which the package refers to the picture. The address is hashed exactly as given.
[[nodiscard]] QString PictureFileName(const QString &address);
// pictureFolder + separator + name + ".tbi".
[[nodiscard]] QString PictureFilePath(const QString &pictureFolder, const QString &address);

struct PictureEntries
{
    QString picture;       // the entries for the picture column
    QString pictureStatus; // "1;" for every entry
    PictureJob job;        // what the worker fetches
};

// The item pictures of the answer ("<item_imgs list=\"true\">"), entries name:1:position:|;.
// Creates the picture folder; a picture whose file is there already is listed, not fetched.
[[nodiscard]] PictureEntries CollectItemPictures(const QString &response,
                                                 const QString &pictureFolder);

// The property pictures ("<prop_imgs list=\"true\">"), entries name:2:position:properties|;.
// Every one is fetched, whether its file is there or not.
[[nodiscard]] PictureEntries CollectPropertyPictures(const QString &response,
                                                     const QString &pictureFolder);

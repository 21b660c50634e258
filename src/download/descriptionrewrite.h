#pragma once

#include "picturejob.h"

#include <QString>
#include <QStringList>

// The item description as the package holds it: its pictures pointed at local copies in the
// description folder, five entities decoded, pairs of double quotes doubled, links removed on
// request.

// The picture addresses of an escaped description, each once, in the order of the four scans
// (src=&quot;, <img src=", src=" inside <img >, background=&quot;http://).
[[nodiscard]] QStringList DescriptionPictureAddresses(const QString &description);

// The file name a description picture is stored under: `name` cleaned (CleanFileName), and
// made safe, since it comes from the answer: no separator of any platform, no colon, no
// control character and no name of dots and blanks only (Windows drops them from a name's end),
// so the file stays inside the description folder; no "&" either, so the decoding of the
// description leaves its address equal to the name.
[[nodiscard]] QString SafeDescriptionPictureName(const QString &name);

// The address of a local file: "file:///" + the absolute path on Windows, "file://" + the
// absolute path elsewhere.
[[nodiscard]] QString LocalFileAddress(const QString &absolutePath);

struct RewrittenDescription
{
    QString text;   // the description column's value
    PictureJob job; // the description pictures to fetch; empty unless localised
};

// Rewrites the description. With `descLocal` its picture addresses are replaced by the
// addresses of their files in `descFolder` (created here) and listed for the worker; then the
// entities &lt; &gt; &quot; &amp; &nbsp; are decoded in this order, every "" becomes """", and
// with `clearLink` the links become <div> elements.
[[nodiscard]] RewrittenDescription RewriteDescription(const QString &description,
                                                      const QString &descFolder, bool descLocal,
                                                      bool clearLink);

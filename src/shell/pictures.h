#pragma once

#include <QIcon>
#include <QList>
#include <QPixmap>

// The program's own pictures, drawn in code.
namespace Pictures {

// The splash and about-box picture, 469 by 309.
QPixmap splash();
// The application icon.
QIcon applicationIcon();
// The list's status icons: not downloaded, downloaded, downloading.
QList<QIcon> statusIcons();

} // namespace Pictures

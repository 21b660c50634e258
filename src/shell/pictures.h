#pragma once

#include <QIcon>
#include <QList>
#include <QPixmap>

// The program's own pictures, drawn in code.
namespace Pictures {

// The splash and about-box picture, 469 by 309.
[[nodiscard]] QPixmap splash();
// The application icon.
[[nodiscard]] QIcon applicationIcon();
// The list's status icons: not downloaded, downloaded, downloading.
[[nodiscard]] QList<QIcon> statusIcons();

} // namespace Pictures

/*
 * Renders each sample picture into encoded image bytes and names the HTTP content type for a
 * picture path. Both functions take the format from the path suffix through isJpeg, so a picture
 * served with DemoPictureContentType carries the type its bytes were saved in.
 */
#include "demopictures.h"

#include <QBuffer>
#include <QFont>
#include <QImage>
#include <QPainter>

namespace {

// Only a lowercase ".jpg" suffix counts as JPEG; ".jpeg" or ".JPG" fall to PNG in both the encoder
// and the content type.
bool isJpeg(const QString &path)
{
    return path.endsWith(QStringLiteral(".jpg"));
}

} // namespace

QByteArray DrawDemoPicture(const DemoPicture &picture)
{
    QImage image(picture.size, QImage::Format_RGB32);
    image.fill(picture.colour);
    {
        // The painter lives in this block so that it is destroyed, and painting ends, before the
        // image is saved below.
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        // Sizes follow the shorter side: a 600x400 tile gives side 400, a margin of 25, a border 6
        // pixels wide, label text 200 pixels high and caption text 44 pixels high.
        const int side = std::min(picture.size.width(), picture.size.height());
        const int margin = side / 16;
        painter.setPen(QPen(picture.colour.lighter(160), std::max(2, side / 60)));
        painter.setBrush(picture.colour.darker(115));
        painter.drawRoundedRect(QRectF(image.rect()).adjusted(margin, margin, -margin, -margin),
                                side / 12.0, side / 12.0);

        // Light text on dark tiles, dark text on light ones.
        painter.setPen(picture.colour.lightness() > 150 ? QColor(0x21, 0x21, 0x21) : Qt::white);
        QFont font = painter.font();
        font.setPixelSize(side / 2);
        font.setBold(true);
        painter.setFont(font);
        // The label band covers the top three quarters and the caption band starts at three fifths
        // of the height, so the two bands overlap.
        const QRect upper(0, 0, image.width(), image.height() * 3 / 4);
        painter.drawText(upper, Qt::AlignCenter, picture.label);
        font.setPixelSize(std::max(12, side / 9));
        font.setBold(false);
        painter.setFont(font);
        const QRect lower(0, image.height() * 3 / 5, image.width(), image.height() * 2 / 5);
        painter.drawText(lower, Qt::AlignCenter, picture.caption);
    }
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    // JPEG is saved at quality 85; -1 leaves PNG at Qt's default setting.
    image.save(&buffer, isJpeg(picture.path) ? "JPG" : "PNG", isJpeg(picture.path) ? 85 : -1);
    return bytes;
}

QByteArray DemoPictureContentType(const QString &path)
{
    return isJpeg(path) ? QByteArrayLiteral("image/jpeg") : QByteArrayLiteral("image/png");
}

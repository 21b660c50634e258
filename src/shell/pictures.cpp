#include "pictures.h"

#include "support/appidentity.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

namespace Pictures {

namespace {

// A magpie-blue rounded square with a white bag: the program's mark.
void drawMark(QPainter &painter, const QRectF &box)
{
    painter.setRenderHint(QPainter::Antialiasing);
    QLinearGradient fill(box.topLeft(), box.bottomRight());
    fill.setColorAt(0, QColor(52, 120, 210));
    fill.setColorAt(1, QColor(24, 70, 150));
    painter.setPen(Qt::NoPen);
    painter.setBrush(fill);
    painter.drawRoundedRect(box, box.width() * 0.2, box.width() * 0.2);

    const qreal unit = box.width() / 10;
    QPainterPath bag;
    bag.addRoundedRect(QRectF(box.left() + 2 * unit, box.top() + 3.5 * unit, 6 * unit, 5 * unit),
                       unit, unit);
    painter.setBrush(Qt::white);
    painter.drawPath(bag);
    painter.setPen(QPen(Qt::white, unit * 0.8, Qt::SolidLine, Qt::RoundCap));
    painter.setBrush(Qt::NoBrush);
    painter.drawArc(QRectF(box.left() + 3.3 * unit, box.top() + 1.6 * unit, 3.4 * unit, 4 * unit),
                    0, 180 * 16);
}

QIcon circleIcon(const QColor &colour)
{
    QPixmap pixmap(16, 16);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(colour.darker(140));
    painter.setBrush(colour);
    painter.drawEllipse(QRectF(2.5, 2.5, 11, 11));
    return QIcon(pixmap);
}

} // namespace

QPixmap splash()
{
    QPixmap pixmap(469, 309);
    QPainter painter(&pixmap);
    QLinearGradient background(0, 0, 0, 309);
    background.setColorAt(0, QColor(235, 244, 255));
    background.setColorAt(1, QColor(160, 196, 240));
    painter.fillRect(pixmap.rect(), background);

    drawMark(painter, QRectF(40, 70, 96, 96));

    painter.setPen(QColor(20, 50, 110));
    QFont title(QStringLiteral("WenQuanYi Micro Hei"), 26, QFont::Bold);
    painter.setFont(title);
    painter.drawText(QRectF(160, 80, 300, 50), Qt::AlignLeft | Qt::AlignVCenter,
                     QString::fromUtf16(ApplicationTitle));
    QFont subtitle(QStringLiteral("WenQuanYi Micro Hei"), 12);
    painter.setFont(subtitle);
    painter.drawText(QRectF(162, 130, 300, 30), Qt::AlignLeft | Qt::AlignVCenter,
                     QStringLiteral("店铺宝贝采集 · 淘宝助理数据包"));
    return pixmap;
}

QIcon applicationIcon()
{
    QIcon icon;
    for (const int size : {16, 32, 64}) {
        QPixmap pixmap(size, size);
        pixmap.fill(Qt::transparent);
        QPainter painter(&pixmap);
        drawMark(painter, QRectF(0, 0, size, size));
        painter.end();
        icon.addPixmap(pixmap);
    }
    return icon;
}

QList<QIcon> statusIcons()
{
    return {circleIcon(QColor(200, 200, 200)), circleIcon(QColor(60, 170, 80)),
            circleIcon(QColor(240, 160, 40))};
}

} // namespace Pictures

#include "marqueelabel.h"

#include <QPainter>

MarqueeLabel::MarqueeLabel(QWidget *parent) : QWidget(parent)
{
    m_timer.setInterval(20);
    connect(&m_timer, &QTimer::timeout, this, &MarqueeLabel::step);
}

void MarqueeLabel::setText(const QString &text)
{
    m_text = text;
    m_offset = 0;
    // Painted text is invisible to screen readers; they read the pane's name.
    setAccessibleName(text);
    setAccessibleDescription(text);
    if (m_text.isEmpty())
        m_timer.stop();
    else
        m_timer.start();
    update();
}

QSize MarqueeLabel::sizeHint() const
{
    return {200, fontMetrics().height() + 4};
}

void MarqueeLabel::step()
{
    const int textWidth = fontMetrics().horizontalAdvance(m_text);
    m_offset = (m_offset + 1) % qMax(1, width() + textWidth);
    update();
}

void MarqueeLabel::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setPen(palette().color(foregroundRole()));
    const int x = width() - m_offset;
    painter.drawText(QRect(x, 0, fontMetrics().horizontalAdvance(m_text) + 4, height()),
                     Qt::AlignVCenter | Qt::AlignLeft, m_text);
}

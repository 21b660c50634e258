/*
 * Draws a status-bar text that scrolls leftwards. A repeating timer moves the offset one pixel per
 * tick, and paint places the text's left edge at the width minus that offset. The text is cut to
 * MaxShownChars and measured once per text and font, so a tick only repaints.
 */
#include "marqueelabel.h"

#include <QEvent>
#include <QPainter>

MarqueeLabel::MarqueeLabel(QWidget *parent) : QWidget(parent)
{
    m_timer.setInterval(20);
    connect(&m_timer, &QTimer::timeout, this, &MarqueeLabel::step);
}

void MarqueeLabel::setText(const QString &text)
{
    qsizetype shown = qMin<qsizetype>(text.size(), MaxShownChars);
    // Never half a surrogate pair at the cut.
    if (shown < text.size() && shown > 0 && text.at(shown - 1).isHighSurrogate())
        --shown;
    m_text = text.left(shown);
    m_offset = 0;
    measure();
    // Painted text is invisible to screen readers; they read the pane's name.
    setAccessibleName(m_text);
    setAccessibleDescription(m_text);
    if (m_text.isEmpty())
        m_timer.stop();
    else
        m_timer.start();
    update();
}

void MarqueeLabel::measure()
{
    m_textWidth = fontMetrics().horizontalAdvance(m_text);
}

void MarqueeLabel::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::FontChange)
        measure();
    QWidget::changeEvent(event);
}

QSize MarqueeLabel::sizeHint() const
{
    return {200, fontMetrics().height() + 4};
}

void MarqueeLabel::step()
{
    // One lap is width plus text width: 200 pixels of pane and 150 of text wrap after 350 steps.
    // qMax keeps the divisor at least 1.
    m_offset = (m_offset + 1) % qMax(1, width() + m_textWidth);
    update();
}

void MarqueeLabel::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setPen(palette().color(foregroundRole()));
    const int x = width() - m_offset;
    painter.drawText(QRect(x, 0, m_textWidth + 4, height()), Qt::AlignVCenter | Qt::AlignLeft,
                     m_text);
}

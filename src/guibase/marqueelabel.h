#pragma once

#include <QTimer>
#include <QWidget>

// A status bar pane whose text scrolls from right to left.
class MarqueeLabel final : public QWidget
{
    Q_OBJECT

public:
    explicit MarqueeLabel(QWidget *parent = nullptr);

    QString text() const { return m_text; }
    void setText(const QString &text);
    // Milliseconds between two one-pixel steps.
    void setScrollDelay(int milliseconds) { m_timer.setInterval(milliseconds); }

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void step();

    QString m_text;
    int m_offset = 0;
    QTimer m_timer;
};

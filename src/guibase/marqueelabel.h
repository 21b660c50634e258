#pragma once

#include <QTimer>
#include <QWidget>

// A status bar pane whose text scrolls from right to left.
class MarqueeLabel final : public QWidget
{
    Q_OBJECT

public:
    // The most characters the pane shows of a text: a line of any length costs no more to
    // scroll than this.
    static constexpr int MaxShownChars = 300;

    explicit MarqueeLabel(QWidget *parent = nullptr);

    // The text shown: the start of the text set, at most MaxShownChars characters.
    QString text() const { return m_text; }
    void setText(const QString &text);
    // Milliseconds between two one-pixel steps.
    void setScrollDelay(int milliseconds) { m_timer.setInterval(milliseconds); }

    // The width of the shown text in the pane's font, measured once per text and font.
    int textWidth() const { return m_textWidth; }

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void step();
    void measure();

    QString m_text;
    int m_textWidth = 0;
    int m_offset = 0;
    QTimer m_timer;
};

#pragma once

#include <QFrame>

class QLabel;
class QProgressBar;
class QPushButton;

// The panel that shows a long action at work (a list load, a download run) with a busy
// animation, its caption and a cancel button. While it is shown the window is busy: commands
// that would start another long action inside this one do nothing. It sits in the middle of
// its area.
class ProgressPanel final : public QFrame
{
    Q_OBJECT

public:
    // The panel floats over `window`, its parent.
    explicit ProgressPanel(QWidget *window);

    // The widget the panel is centred over; the window itself until set.
    void setArea(QWidget *area);

    // Clears the cancel flag, shows the panel with `caption` in the middle of its area.
    void begin(const QString &caption);
    void setCaption(const QString &caption);
    QString caption() const;
    // Hides the panel; the action is over.
    void end();

    // The window's busy state: an action is under way.
    bool isBusy() const { return !isHidden(); }
    // The cancel button was pressed since the last begin().
    bool isCancelled() const { return m_cancelled; }

    // The cancel button: hides the panel and sets the cancel flag.
    void _CancelClick();

signals:
    void cancelled();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void place();

    QWidget *m_area = nullptr;
    bool m_cancelled = false;
    QLabel *_lblCaption = nullptr;
    QProgressBar *_RzAnimator = nullptr;
    QPushButton *_Cancel = nullptr;
};

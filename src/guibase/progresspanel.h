#pragma once

#include <QFrame>

class QLabel;
class QProgressBar;
class QPushButton;

// "hh:mm:ss" of a time span; the hours take more digits when there are more.
[[nodiscard]] QString DurationText(qint64 seconds);

// "已用时 00:01:23, 预计剩余 00:04:10": the time taken in whole seconds and the estimate of the
// time left rounded up to them; "预计剩余 计算中..." while there is no estimate (`remainingMs`
// below 0).
[[nodiscard]] QString RunTimeText(qint64 elapsedMs, qint64 remainingMs);

// The panel that shows a long action at work (a list load, a download run) with a busy
// animation, its caption and a cancel button; a download run also shows a bar of its rows
// and its times under the caption. While it is shown the window is busy: commands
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
    // Shows the run's progress under the caption: a bar of `done` rows out of `total`, and
    // RunTimeText of the times. begin() takes it away again, until the next call.
    void setRunProgress(int done, int total, qint64 elapsedMs, qint64 remainingMs);
    // Whether the run's progress is shown.
    bool showsRunProgress() const;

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
    QWidget *m_runRow = nullptr;
    QProgressBar *_RunProgressBar = nullptr;
    QLabel *_lblRunTime = nullptr;
};

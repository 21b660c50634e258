#include "progresspanel.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

constexpr int PanelWidth = 420;
constexpr int CaptionHeight = 64;
constexpr int RunRowHeight = 36;

} // namespace

QString DurationText(qint64 seconds)
{
    seconds = qMax<qint64>(0, seconds);
    return QStringLiteral("%1:%2:%3")
        .arg(seconds / 3600, 2, 10, QLatin1Char('0'))
        .arg(seconds / 60 % 60, 2, 10, QLatin1Char('0'))
        .arg(seconds % 60, 2, 10, QLatin1Char('0'));
}

QString RunTimeText(qint64 elapsedMs, qint64 remainingMs)
{
    const QString elapsed =
        QStringLiteral("已用时 ") + DurationText(qMax<qint64>(0, elapsedMs) / 1000);
    if (remainingMs < 0)
        return elapsed + QStringLiteral(", 预计剩余 计算中...");
    // Rounded up: a run with work left never shows 00:00:00.
    return elapsed + QStringLiteral(", 预计剩余 ") + DurationText((remainingMs + 999) / 1000);
}

ProgressPanel::ProgressPanel(QWidget *window) : QFrame(window)
{
    setObjectName(QStringLiteral("_ProcessPanel"));
    setFrameShape(QFrame::Box);
    setAutoFillBackground(true);
    setFixedSize(PanelWidth, CaptionHeight);
    auto *rows = new QVBoxLayout(this);
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setSpacing(0);
    auto *captionRow = new QWidget(this);
    auto *layout = new QHBoxLayout(captionRow);
    _lblCaption = new QLabel(this);
    _lblCaption->setObjectName(QStringLiteral("_lblCaption"));
    // Captions may carry a page's or the store's text: shown as it is, never as markup.
    _lblCaption->setTextFormat(Qt::PlainText);
    // No end is known in advance: a busy indicator, animated while the panel is shown.
    _RzAnimator = new QProgressBar(this);
    _RzAnimator->setObjectName(QStringLiteral("_RzAnimator"));
    _RzAnimator->setRange(0, 0);
    _RzAnimator->setTextVisible(false);
    _RzAnimator->setFixedWidth(60);
    _Cancel = new QPushButton(QStringLiteral("取消"), this);
    _Cancel->setObjectName(QStringLiteral("_Cancel"));
    connect(_Cancel, &QPushButton::clicked, this, &ProgressPanel::_CancelClick);
    layout->addWidget(_RzAnimator);
    layout->addWidget(_lblCaption, 1);
    layout->addWidget(_Cancel);
    rows->addWidget(captionRow, 1);

    // Under the caption, which stays as it is: how many rows are done and how long it takes.
    m_runRow = new QWidget(this);
    auto *runLayout = new QHBoxLayout(m_runRow);
    runLayout->setContentsMargins(9, 0, 9, 9);
    _RunProgressBar = new QProgressBar(m_runRow);
    _RunProgressBar->setObjectName(QStringLiteral("_RunProgressBar"));
    _RunProgressBar->setAccessibleName(QStringLiteral("下载进度"));
    _RunProgressBar->setTextVisible(true);
    _lblRunTime = new QLabel(m_runRow);
    _lblRunTime->setObjectName(QStringLiteral("_lblRunTime"));
    _lblRunTime->setTextFormat(Qt::PlainText);
    // As wide as its longest usual text, so the bar beside it keeps its width as the text
    // changes.
    _lblRunTime->setMinimumWidth(
        _lblRunTime->fontMetrics().horizontalAdvance(RunTimeText(3600000 * 99, 3600000 * 99)));
    runLayout->addWidget(_RunProgressBar, 1);
    runLayout->addWidget(_lblRunTime);
    rows->addWidget(m_runRow);
    m_runRow->hide();
    hide();
    setArea(window);
}

void ProgressPanel::setArea(QWidget *area)
{
    if (m_area)
        m_area->removeEventFilter(this);
    m_area = area;
    if (m_area)
        m_area->installEventFilter(this);
    place();
}

void ProgressPanel::place()
{
    QWidget *window = parentWidget();
    if (!m_area || !window)
        return;
    // Half the area's width and height, 20 pixels above the middle: over the list, clear of
    // the rows a user watches during a run.
    const QPoint areaTopLeft = m_area == window ? QPoint() : m_area->mapTo(window, QPoint());
    move(areaTopLeft.x() + qRound(m_area->width() / 2.0 - width() / 2.0),
         areaTopLeft.y() + qRound(m_area->height() / 2.0) - 20);
}

bool ProgressPanel::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_area && (event->type() == QEvent::Resize || event->type() == QEvent::Move))
        place();
    return QFrame::eventFilter(watched, event);
}

void ProgressPanel::begin(const QString &caption)
{
    m_cancelled = false;
    m_runRow->hide();
    setFixedSize(PanelWidth, CaptionHeight);
    place();
    setCaption(caption);
    show();
    raise();
}

void ProgressPanel::setCaption(const QString &caption)
{
    _lblCaption->setText(caption);
}

QString ProgressPanel::caption() const
{
    return _lblCaption->text();
}

void ProgressPanel::setRunProgress(int done, int total, qint64 elapsedMs, qint64 remainingMs)
{
    total = qMax(total, done);
    // A range of 0 to 0 would make the bar a busy indicator.
    _RunProgressBar->setRange(0, qMax(total, 1));
    _RunProgressBar->setValue(qMax(done, 0));
    _RunProgressBar->setFormat(QStringLiteral("%1/%2").arg(done).arg(total));
    _lblRunTime->setText(RunTimeText(elapsedMs, remainingMs));
    if (m_runRow->isHidden()) {
        setFixedSize(PanelWidth, CaptionHeight + RunRowHeight);
        m_runRow->show();
    }
}

bool ProgressPanel::showsRunProgress() const
{
    return !m_runRow->isHidden();
}

void ProgressPanel::end()
{
    hide();
}

void ProgressPanel::_CancelClick()
{
    m_cancelled = true;
    hide();
    emit cancelled();
}

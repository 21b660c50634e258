#include "progresspanel.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>

ProgressPanel::ProgressPanel(QWidget *window) : QFrame(window)
{
    setObjectName(QStringLiteral("_ProcessPanel"));
    setFrameShape(QFrame::Box);
    setAutoFillBackground(true);
    setFixedSize(420, 64);
    auto *layout = new QHBoxLayout(this);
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

#include "servicestatusbar.h"

#include "guibase/marqueelabel.h"
#include "servicenotices.h"

#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>

ServiceStatusBar::ServiceStatusBar(QWidget *parent) : QStatusBar(parent)
{
    setObjectName(QStringLiteral("RzStatusBar1"));
    _VersionStatus = new QLabel(this);
    _VersionStatus->setObjectName(QStringLiteral("_VersionStatus"));
    _VersionStatus->setFixedWidth(89);
    // The panes show the relay's and the maker's texts as they are, never as markup.
    _VersionStatus->setTextFormat(Qt::PlainText);
    _PanelFlow = new QPushButton(QStringLiteral("Loading..."), this);
    _PanelFlow->setObjectName(QStringLiteral("_PanelFlow"));
    _PanelFlow->setFlat(true);
    _PanelFlow->setFixedWidth(221);
    _PanelFlow->setStyleSheet(
        QStringLiteral("QPushButton { background: #FFFBF0; color: red; border: none; }"));
    _PanelFlow->hide();
    connect(_PanelFlow, &QPushButton::clicked, this, &ServiceStatusBar::quotaClicked);
    _Status_TBATips = new MarqueeLabel(this);
    _Status_TBATips->setObjectName(QStringLiteral("_Status_TBATips"));
    _Status_TBATips->setStyleSheet(QStringLiteral("color: navy;"));
    _Status_TBATips->setScrollDelay(20);
    _LoginInfo = new QLabel(this);
    _LoginInfo->setObjectName(QStringLiteral("_LoginInfo"));
    _LoginInfo->setTextFormat(Qt::PlainText);
    _LoginInfo->setToolTip(QStringLiteral("点击显示更新日记详情"));
    _LoginInfo->installEventFilter(this);
    addWidget(_VersionStatus);
    addWidget(_PanelFlow);
    addWidget(_Status_TBATips, 1);
    addPermanentWidget(_LoginInfo);
}

void ServiceStatusBar::setVersion(const QString &version)
{
    _VersionStatus->setText(QStringLiteral("版本:") + version);
}

void ServiceStatusBar::setNotice(const QString &caption, bool asksForClick)
{
    _LoginInfo->setText(caption);
    if (asksForClick) {
        _LoginInfo->setCursor(Qt::PointingHandCursor);
        _LoginInfo->setStyleSheet(QStringLiteral("color: blue; text-decoration: underline;"));
    } else {
        _LoginInfo->unsetCursor();
        _LoginInfo->setStyleSheet(QString());
    }
}

bool ServiceStatusBar::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == _LoginInfo && event->type() == QEvent::MouseButtonRelease &&
        static_cast<QMouseEvent *>(event)->button() == Qt::LeftButton &&
        _LoginInfo->rect().contains(static_cast<QMouseEvent *>(event)->position().toPoint()))
        emit noticeClicked();
    return QStatusBar::eventFilter(watched, event);
}

void ServiceStatusBar::setTipsLine(const QString &line)
{
    _Status_TBATips->setText(line);
}

void ServiceStatusBar::showQuotaLoading()
{
    _PanelFlow->setText(QStringLiteral("Loading..."));
    _PanelFlow->show();
}

void ServiceStatusBar::showQuota(const QuotaNotice &notice)
{
    _PanelFlow->setText(notice.text);
    _PanelFlow->setVisible(notice.visible);
}

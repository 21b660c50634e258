#pragma once

#include <QStatusBar>

class MarqueeLabel;
class QLabel;
class QPushButton;
struct QuotaNotice;

// The main window's lower status bar and its four panes: the version, the remaining quota
// (a button, hidden until the first request), the scrolling tips line and the notice text.
class ServiceStatusBar final : public QStatusBar
{
    Q_OBJECT

public:
    explicit ServiceStatusBar(QWidget *parent = nullptr);

    // "版本:" + the version text.
    void setVersion(const QString &version);
    // A notice that asks for a click (the relay account is not set) shows as a link does.
    void setNotice(const QString &caption, bool asksForClick = false);
    void setTipsLine(const QString &line);
    // The quota pane shows, saying "Loading...", while its request is under way.
    void showQuotaLoading();
    void showQuota(const QuotaNotice &notice);

signals:
    // A click on the quota pane.
    void quotaClicked();
    // A click on the notice pane.
    void noticeClicked();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QLabel *_VersionStatus = nullptr;
    QPushButton *_PanelFlow = nullptr;
    MarqueeLabel *_Status_TBATips = nullptr;
    QLabel *_LoginInfo = nullptr;
};

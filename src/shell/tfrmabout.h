#pragma once

#include <QDialog>

class QLabel;

// The about box: the splash picture with the version and the maker's contact lines. A click
// anywhere or Ctrl+W closes it.
class TfrmAbout final : public QDialog
{
    Q_OBJECT

public:
    TfrmAbout(const QString &version, const QString &makerSite, const QString &mail,
              QWidget *parent = nullptr);

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    QLabel *_Version = nullptr;
};

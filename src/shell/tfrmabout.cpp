#include "tfrmabout.h"

#include "pictures.h"

#include <QKeyEvent>
#include <QLabel>

TfrmAbout::TfrmAbout(const QString &version, const QString &makerSite, const QString &mail,
                     QWidget *parent)
    : QDialog(parent, Qt::Dialog | Qt::FramelessWindowHint)
{
    setObjectName(QStringLiteral("frmAbout"));
    setFixedSize(469, 309);

    auto *picture = new QLabel(this);
    picture->setPixmap(Pictures::splash());
    picture->setGeometry(rect());

    _Version = new QLabel(QStringLiteral("版本：") + version, this);
    _Version->setObjectName(QStringLiteral("_Version"));
    _Version->setTextFormat(Qt::PlainText); // settings' texts, shown as they are
    _Version->move(12, 10);
    _Version->adjustSize();

    const QStringList contacts = {QStringLiteral("网址: http://") + makerSite,
                                  QStringLiteral("邮箱: ") + mail, QStringLiteral("QQ: 请见网站")};
    int top = 240;
    for (const QString &line : contacts) {
        auto *label = new QLabel(line, this);
        label->setTextFormat(Qt::PlainText);
        // The lower part of the picture is pale: white would vanish there.
        label->setStyleSheet(QStringLiteral("color: rgb(20, 50, 110);"));
        label->move(14, top);
        label->adjustSize();
        top += 20;
    }
}

void TfrmAbout::mousePressEvent(QMouseEvent *)
{
    accept();
}

void TfrmAbout::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_W && event->modifiers() == Qt::ControlModifier) {
        accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

#include "tfrmloginshow.h"

#include "pictures.h"

#include <QGuiApplication>
#include <QLabel>
#include <QLibrary>
#include <QScreen>
#include <QTimer>

TfrmLoginShow::TfrmLoginShow(QWidget *parent)
    : QWidget(parent, Qt::SplashScreen | Qt::FramelessWindowHint)
{
    setObjectName(QStringLiteral("frmLoginShow"));
    resize(469, 309);
    auto *picture = new QLabel(this);
    picture->setPixmap(Pictures::splash());
    picture->setGeometry(0, 0, 469, 309);
    auto *loading = new QLabel(QStringLiteral("Loading..."), this);
    loading->move(10, 309 - 26);

    if (const QScreen *screen = QGuiApplication::primaryScreen()) {
        const QRect area = screen->geometry();
        move(area.x() + (area.width() - width()) / 2,
             area.y() + qRound(area.height() / 2.0) - qRound(height() / 1.4));
    }

    _Timer = new QTimer(this);
    _Timer->setObjectName(QStringLiteral("_Timer"));
    _Timer->setInterval(DefaultDelayMs);
    _Timer->setSingleShot(true);
    connect(_Timer, &QTimer::timeout, this, &TfrmLoginShow::timeUp);
}

void TfrmLoginShow::setDelay(int milliseconds)
{
    _Timer->setInterval(milliseconds);
}

void TfrmLoginShow::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    resize(467, 307);
    _Timer->start();
}

void TfrmLoginShow::RegisterDll(const QString &path)
{
    QLibrary library(path);
    if (!library.load())
        return;
    using RegisterServer = long (*)();
    if (auto registerServer =
            reinterpret_cast<RegisterServer>(library.resolve("DllRegisterServer")))
        registerServer();
    library.unload();
}

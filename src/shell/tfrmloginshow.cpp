#include "tfrmloginshow.h"

#include <QLabel>
#include <QLibrary>
#include <QVBoxLayout>

TfrmLoginShow::TfrmLoginShow(QWidget *parent)
    : QWidget(parent, Qt::SplashScreen | Qt::FramelessWindowHint)
{
    setObjectName(QStringLiteral("frmLoginShow"));
    setFixedSize(469, 309);
    auto *layout = new QVBoxLayout(this);
    layout->addStretch();
    layout->addWidget(new QLabel(QStringLiteral("Loading..."), this));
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

#include "support/appsettings.h"
#include "support/programfolder.h"
#include "updater/tfrmupdate.h"

#include <QApplication>
#include <QLibraryInfo>
#include <QTranslator>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    // The main program's name: the user's data folder, and the settings file in it of an
    // installed copy, are found under it.
    QApplication::setApplicationName(QStringLiteral("Orvane"));
    // The window may be closed while the pass's last message is up, and the offer to start the
    // main program still follows; the window says when the updater is done.
    QApplication::setQuitOnLastWindowClosed(false);

    QTranslator qtTranslator;
    if (qtTranslator.load(QLocale(QLocale::Chinese, QLocale::China), QStringLiteral("qtbase"),
                          QStringLiteral("_"), QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        QApplication::installTranslator(&qtTranslator);

    UpdaterSetup setup;
    const DataLayout layout = LayoutOf(ProgramFolder());
    setup.programFolder = layout.programFolder;
    const AppSettings settings = LoadAppSettings(layout.dataFolder, layout.programFolder);
    setup.makerSite = settings.MakerSite;
    setup.publicKey = settings.PublicKey;

    TfrmUpdate window(setup);
    QObject::connect(&window, &TfrmUpdate::finished, &app, &QCoreApplication::quit);
    window.show();
    return app.exec();
}

// Runs a download of the checked rows of a program folder's store in the main window, as a
// seller would, and ends when the run is over: rundriver PROGRAM-FOLDER MAKER-SITE PACKAGE.
// It says yes to starting and appending, no to opening the folder. A line "close" on its
// input closes the window as the seller would close the program, and the driver ends as the
// program does.
#include "download/tthreaddownload.h"
#include "guibase/progresspanel.h"
#include "runwindow.h"
#include "shell/tfrmfromdownload.h"
#include "sourcelist/sourcelistmodel.h"
#include "store/tadomain.h"

#include <QAction>
#include <QApplication>
#include <QLineEdit>
#include <QSocketNotifier>
#include <QTextStream>
#include <QTimer>

#include <memory>

#include <unistd.h>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    if (argc != 4) {
        QTextStream(stderr) << "usage: rundriver PROGRAM-FOLDER MAKER-SITE PACKAGE\n";
        return 2;
    }
    const QString folder = QString::fromLocal8Bit(argv[1]);
    TADOMain store(QStringLiteral("driver"));
    if (const QString error = store.DataModuleCreate(folder); !error.isEmpty()) {
        QTextStream(stderr) << error << "\n";
        return 1;
    }
    SellerPrompt prompt;
    prompt.otherwise = MessagePrompt::Answer::Yes;
    Prompt::install(&prompt);

    MainWindowSetup setup =
        RunWindowSetup(store.ADOConn(), folder, QString::fromLocal8Bit(argv[2]));
    setup.endsApplication = true;
    ShortenStartUp(setup);
    auto owned = std::make_unique<TfrmFromDownload>(setup);
    TfrmFromDownload &window = *owned;
    window.setRowInterval(10);
    window.show();

    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, [&] {
        char line[64] = {};
        const ssize_t got = ::read(STDIN_FILENO, line, sizeof line - 1);
        if (got <= 0)
            input.setEnabled(false);
        else if (QByteArray(line).startsWith("close"))
            window.close();
    });

    // The file-exists dialog: append.
    FileExistsAnswerer fileExists(QStringLiteral("Button1"));

    bool started = false;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (!started && window.listModel()->rowCount() > 0 && window.relayHostKnown()) {
            started = true;
            window.findChild<QLineEdit *>(QStringLiteral("_SaveFile"))
                ->setText(QString::fromLocal8Bit(argv[3]));
            window.findChild<QAction *>(QStringLiteral("_Start"))->trigger();
            QTextStream(stdout) << "started" << Qt::endl;
        } else if (started && !window.progressPanel()->isBusy()) {
            app.quit();
        }
    });
    poll.start(20);
    const int code = app.exec();
    // As the program ends.
    owned.reset();
    TThreadDownload::StopAll(QDeadlineTimer(TThreadDownload::ShutdownWaitMs));
    return code;
}

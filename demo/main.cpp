// The demo's stand-in for the relay service and the maker's site, on 127.0.0.1.
#include "demodata.h"
#include "demoserver.h"
#include "support/appsettings.h"
#include "support/programfolder.h"

#include <QCommandLineParser>
#include <QGuiApplication>
#include <QTextStream>

int main(int argc, char *argv[])
{
    // The server only draws into images; it needs no screen.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // The application must exist before DemoServer::start, which draws text into the pictures and
    // so needs fonts.
    QGuiApplication app(argc, argv);
    QGuiApplication::setApplicationName(QStringLiteral("orvane-demo-server"));

    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Answers a demo download of Orvane: relay, maker's site and pictures."));
    parser.addHelpOption();
    const QCommandLineOption portOption(QStringLiteral("port"),
                                        QStringLiteral("Port on 127.0.0.1 (default: a free one)."),
                                        QStringLiteral("port"), QStringLiteral("0"));
    const QCommandLineOption settingsOption(
        QStringLiteral("settings-into"),
        QStringLiteral("Write an Orvane.ini that points at this server into the folder."),
        QStringLiteral("folder"));
    const QCommandLineOption linesOption(
        QStringLiteral("item-lines"),
        QStringLiteral("Print the sample items as link,title,sales,price lines and end."));
    parser.addOptions({portOption, settingsOption, linesOption});
    // process shows help and ends the program on --help or on options it does not know.
    parser.process(app);

    QTextStream out(stdout);
    QTextStream err(stderr);
    // The item lines are printed and the program ends before any port is opened, so this works
    // with no server running.
    if (parser.isSet(linesOption)) {
        for (const QString &line : DemoItemLines())
            out << line << '\n';
        return 0;
    }

    // toUInt fails on text that is not a number and on negative values; the range check catches
    // values such as 70000 that the quint16 cast would wrap.
    bool portOk = false;
    const uint port = parser.value(portOption).toUInt(&portOk);
    if (!portOk || port > 65535) {
        err << "orvane-demo-server: no port: " << parser.value(portOption) << Qt::endl;
        // Exit code 2 means a bad argument; 1 means listening or writing the settings failed.
        return 2;
    }
    DemoServer server;
    if (!server.start(quint16(port))) {
        err << "orvane-demo-server: cannot listen on 127.0.0.1:" << port << Qt::endl;
        return 1;
    }
    if (parser.isSet(settingsOption)) {
        // The settings are written only after listening succeeds, because the address in them
        // includes the port actually bound, which is known only after start when --port is 0.
        const QString folder = WithTrailingSeparator(parser.value(settingsOption));
        // An empty error string means the settings were saved.
        if (const QString error = SaveAppSettings(folder, DemoAppSettings(server.hostAndPort()));
            !error.isEmpty()) {
            err << "orvane-demo-server: " << error << Qt::endl;
            return 1;
        }
    }
    // The first line tells a starter where the server is (and that the settings are written).
    out << "listening on http://" << server.hostAndPort() << Qt::endl;
    // The event loop serves requests until the process is stopped.
    return app.exec();
}

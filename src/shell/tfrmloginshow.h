#pragma once

#include <QWidget>

// The splash window shown while the program starts. It also carries the routine that
// registers a driver library.
class TfrmLoginShow final : public QWidget
{
    Q_OBJECT

public:
    explicit TfrmLoginShow(QWidget *parent = nullptr);

    // Loads the library at `path`, calls its "DllRegisterServer" entry and unloads it. Every
    // failure (no library, no entry) is swallowed: the caller reports the same either way.
    static void RegisterDll(const QString &path);
};

#pragma once

#include <QWidget>

class QTimer;

// The splash window shown while the program starts; a second after it shows (the delay),
// its timer asks for the main window. It also carries the routine that registers a driver
// library.
class TfrmLoginShow final : public QWidget
{
    Q_OBJECT

public:
    static constexpr int DefaultDelayMs = 1000;

    explicit TfrmLoginShow(QWidget *parent = nullptr);

    // The time from showing to timeUp(); set before the splash shows. Tests shorten it.
    void setDelay(int milliseconds);

    // Loads the library at `path`, calls its "DllRegisterServer" entry and unloads it. Every
    // failure (no library, no entry) is swallowed: the caller reports the same either way.
    static void RegisterDll(const QString &path);

signals:
    // The splash's second is over: time to create the main window.
    void timeUp();

protected:
    void showEvent(QShowEvent *event) override;

private:
    QTimer *_Timer = nullptr;
};

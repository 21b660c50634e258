#pragma once

#include <QDialog>

class QLabel;

// The file-exists dialog of a download run: append to the package, overwrite it, start a new
// file or cancel the run.
class TfrmMsgBox final : public QDialog
{
    Q_OBJECT

public:
    enum Choice
    {
        // The dialog's results; 0 (rejected) is none of them.
        Append = 1,
        Cancel = 2,
        Overwrite = 6,
        NewFile = 10
    };

    explicit TfrmMsgBox(QWidget *parent = nullptr);

    // Shows "`path`"文件已存在… modally and returns the choice; closing the window cancels.
    [[nodiscard]] Choice ask(const QString &path);

private:
    QLabel *lblCaption = nullptr;
};

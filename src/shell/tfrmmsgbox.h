#pragma once

#include <QDialog>

// The file-exists dialog of a download run; created at start and kept for the whole run.
class TfrmMsgBox final : public QDialog
{
    Q_OBJECT

public:
    explicit TfrmMsgBox(QWidget *parent = nullptr);
};

#include "tfrmmsgbox.h"

TfrmMsgBox::TfrmMsgBox(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("frmMsgBox"));
    setWindowTitle(QStringLiteral("提示"));
}

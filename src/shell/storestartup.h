#pragma once

#include <QString>

// Tells the user that the store could not be opened: a driver error (its text names
// "OLE DB" or "provider") offers to register the driver library of `programFolder`, any other
// error is shown as it is. The program ends after this.
void ReportStoreOpenFailure(const QString &error, const QString &programFolder);

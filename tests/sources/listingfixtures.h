#pragma once

// The listing pages the source tests serve from their loopback shop, and the wait for a search's
// page, shared by the tests of the search, the dialog and the browser page.

#include "sources/shopsearch.h"
#include "testhttpserver.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QSignalSpy>
#include <QString>

inline const QString Listings =
    QStringLiteral(ORVANE_SOURCES_FIXTURES) + QStringLiteral("/listings/");

inline QByteArray fixture(const QString &file)
{
    QFile page(Listings + file);
    if (!page.open(QIODevice::ReadOnly))
        qFatal("fixture %s is missing", qPrintable(file));
    return page.readAll();
}

inline TestHttpServer::Response htmlAnswer(const QByteArray &body, int delayMs = 0)
{
    TestHttpServer::Response response;
    response.body = body;
    response.contentType = "text/html; charset=utf-8";
    response.delayMs = delayMs;
    return response;
}

// Waits until `search` has read the page it asked for and moved on: to its next page, or to its
// end. The event loop runs without pauses meanwhile, as the browser engine needs it to.
inline bool WaitForListingPage(ShopSearch *search, int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    QSignalSpy loading(search, &ShopSearch::loadingChanged);
    while (search->isLoading()) {
        if (!loading.wait(int(qMax<qint64>(1, deadline.remainingTime()))))
            return !search->isLoading();
    }
    return true;
}

#pragma once

#include "sources/itemlinks.h"
#include "sources/shopsearch.h"
#include "support/appsettings.h"

#include <QString>
#include <QStringList>

// What a search does after a listing page has been read.
enum class ListingStep
{
    NextPage,    // request the page in FCurrentPage after the timer's interval
    FinalPrompt, // ask `message`; Yes inserts the list with `variant` and closes the dialog
    NoResult,    // information box "提示" with `message`; the progress panel hides
    Error,       // box "错误" with `message`; the search ends, the progress panel stays
};

struct ListingOutcome
{
    ListingStep step = ListingStep::NoResult;
    QStringList newLines; // item lines to append to the list, in page order
    QString caption;      // the progress caption after the scan; empty when none ran
    QString message;
    InsertVariant variant = InsertVariant::A;
};

// "完成搜索,共搜索到 N 个符合条件的商品.是否马上加入下载源?"
[[nodiscard]] QString FinalPromptQuestion(int count);

// The parsers read one listing page, update `state` and return the next step. `listLines` are
// the lines the list holds now; a found line the list already holds (letter case ignored) is
// not added again.

// The old shop layout: links and titles, 20 items a page.
[[nodiscard]] ListingOutcome ProcessURL_HTML_OLD(const QString &page, ListingSearchState &state,
                                                 const QStringList &listLines,
                                                 const AppSettings &settings);

// The standard search layout of shop types 0, 2 and 3: links, titles, sales and prices.
[[nodiscard]] ListingOutcome ProcessURL_HTML(const QString &page, ListingSearchState &state,
                                             const QStringList &listLines,
                                             const AppSettings &settings);

// The mall flagship layout, read from the browser's document: links only. Its current-page
// and pagination marks count whether the document quotes class values or leaves them bare.
// `https` is the dialog's "HTTPS加密" choice of link marker.
[[nodiscard]] ListingOutcome ProcessURL_HTML2_New(const QString &page, ListingSearchState &state,
                                                  const QStringList &listLines,
                                                  const AppSettings &settings, bool https);

// The parser of state.shopType.
[[nodiscard]] ListingOutcome ParseListingPage(const QString &page, ListingSearchState &state,
                                              const QStringList &listLines,
                                              const AppSettings &settings, bool https);

// Finds a marker in a text for positions that only move forward, and searches no stretch of
// the text twice: a position the last search already passed reuses its answer, so a page of
// thousands of links whose end marker is missing is still read in one pass.
class ForwardFinder
{
public:
    ForwardFinder(const QString &text, const QString &marker) : m_text(text), m_marker(marker) {}

    // The 0-based index of the first marker at or after `from`; -1 when there is none.
    [[nodiscard]] qsizetype indexFrom(qsizetype from);
    // The number of characters the searches have gone through, for the tests.
    qsizetype searched() const { return m_searched; }

private:
    const QString &m_text;
    QString m_marker;
    qsizetype m_from = -1;  // where the last search started
    qsizetype m_found = -1; // what it found
    qsizetype m_searched = 0;
};

// The page text as the browser path hands it to the parser: ASCII letters in lower case.
[[nodiscard]] QString LowerAsciiLetters(const QString &text);

#include "tfrmformaddurl.h"

#include "guibase/prompt.h"
#include "sources/listingbrowserpage.h"
#include "sources/marketplacerequestfilter.h"
#include "sources/quietscriptpage.h"
#include "sources/shopsearch.h"
#include "store/options.h"
#include "store/storeresult.h"
#include "support/cappedcookiejar.h"
#include "support/httprequest.h"
#include "support/programfolder.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QNetworkAccessManager>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScopeGuard>
#include <QSpinBox>
#include <QStatusBar>
#include <QTimer>
#include <QVBoxLayout>
#include <QWebEngineCookieStore>
#include <QWebEngineProfile>
#include <QWebEngineView>

namespace {

const QString Hint = QStringLiteral("提示");

// The count of lines a list shows: an empty list has none, a last line break opens none.
int ListLineCount(const QString &text)
{
    if (text.isEmpty())
        return 0;
    qsizetype count = text.count(QLatin1Char('\n')) + 1;
    if (text.endsWith(QLatin1Char('\n')))
        --count;
    return static_cast<int>(count);
}

QStringList ListLines(const QString &text)
{
    QStringList lines = text.split(QLatin1Char('\n'));
    if (!text.isEmpty() && text.endsWith(QLatin1Char('\n')))
        lines.removeLast();
    if (text.isEmpty())
        lines.clear();
    return lines;
}

QLabel *PanelLabel(const QString &caption, QWidget *parent, const char *name)
{
    auto *label = new QLabel(caption, parent);
    label->setObjectName(QLatin1String(name));
    return label;
}

} // namespace

// Hands the search's browser fetches to the hidden page, made at the first of them.
class TfrmFormAddURL::BrowserFetchOnDemand final : public ListingPageFetch
{
public:
    explicit BrowserFetchOnDemand(std::function<ListingPageFetch *()> make)
        : m_make(std::move(make))
    {}

    void fetch(const ListingRequest &request, Done done) override
    {
        if (!m_page)
            m_page = m_make();
        m_page->fetch(request, std::move(done));
    }
    void abandon() override
    {
        if (m_page)
            m_page->abandon();
    }

private:
    std::function<ListingPageFetch *()> m_make;
    ListingPageFetch *m_page = nullptr;
};

TfrmFormAddURL::TfrmFormAddURL(QSqlDatabase db, const AppSettings &settings, QWidget *parent,
                               const QString &dataFolder)
    : QDialog(parent), m_db(db), m_settings(settings)
{
    setObjectName(QStringLiteral("TfrmFormAddURL"));
    setFixedSize(848, 498);
    QFont dialogFont(QStringLiteral("宋体"));
    dialogFont.setPixelSize(12);
    setFont(dialogFont);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    buildSearchBar();
    layout->addWidget(_PanelSearch);
    buildHintBar();

    _URL = new QPlainTextEdit(this);
    _URL->setObjectName(QStringLiteral("_URL"));
    _URL->setLineWrapMode(QPlainTextEdit::NoWrap);
    connect(_URL, &QPlainTextEdit::textChanged, this, &TfrmFormAddURL::_URLChange);
    layout->addWidget(_URL, 1);

    _Debug = new QPlainTextEdit(this);
    _Debug->setObjectName(QStringLiteral("_Debug"));
    _Debug->setLineWrapMode(QPlainTextEdit::NoWrap);
    _Debug->setFixedHeight(111);
    _Debug->hide();
    layout->addWidget(_Debug);

    buildBottomBar();

    _StatusBar = new QStatusBar(this);
    _StatusBar->setObjectName(QStringLiteral("_StatusBar"));
    _StatusBar->setSizeGripEnabled(false);
    m_lineCount = new QLabel(_StatusBar);
    m_lineCount->setTextFormat(Qt::PlainText);
    m_lineCount->setMinimumWidth(50);
    _StatusBar->addWidget(m_lineCount);
    layout->addWidget(_StatusBar);

    buildProcessPanel();

    m_shopSearch = new ShopSearch(m_settings, this);
    _Timer = m_shopSearch->pageTimer();
    m_shopSearch->setSlowMode(false, _sec->value());

    m_dataFolder = dataFolder.isEmpty() ? LayoutOf(ProgramFolder()).dataFolder : dataFolder;
    // The browser engine starts only once something needs it (see profile()): a seller who
    // pastes links never waits for it nor holds its memory.
    connect(m_shopSearch, &ShopSearch::refusedAsTooLarge, this, &TfrmFormAddURL::dropCookiesOf);
    connectShopSearch();

    // The window sees every key before its controls, so its shortcut works in any of them.
    const QList<QWidget *> children = findChildren<QWidget *>();
    for (QWidget *child : children)
        child->installEventFilter(this);
}

QWebEngineProfile *TfrmFormAddURL::profile()
{
    if (m_profile)
        return m_profile;
    m_profile = new QWebEngineProfile(QStringLiteral("Orvane"), this);
    m_profile->setPersistentStoragePath(m_dataFolder + QStringLiteral("browser"));
    m_profile->setCachePath(m_dataFolder + QStringLiteral("browser/cache"));
    m_profile->setPersistentCookiesPolicy(QWebEngineProfile::ForcePersistentCookies);
    QWebEngineCookieStore *cookies = m_profile->cookieStore();
    connect(cookies, &QWebEngineCookieStore::cookieAdded, this,
            [this, cookies](const QNetworkCookie &cookie) {
                m_cookies.removeIf(
                    [&](const QNetworkCookie &held) { return held.hasSameIdentifier(cookie); });
                m_cookies.append(cookie);
                // A page may set cookies without end, and they are kept across starts: a
                // domain keeps only its newest, or every later request to it grows too large.
                for (const QNetworkCookie &old : CookiesBeyondDomainCap(m_cookies, cookie)) {
                    m_cookies.removeIf(
                        [&](const QNetworkCookie &held) { return held.hasSameIdentifier(old); });
                    cookies->deleteCookie(old);
                }
            });
    connect(cookies, &QWebEngineCookieStore::cookieRemoved, this,
            [this](const QNetworkCookie &cookie) {
                m_cookies.removeIf(
                    [&](const QNetworkCookie &held) { return held.hasSameIdentifier(cookie); });
            });
    cookies->loadAllCookies();
    return m_profile;
}

ListingBrowserPage *TfrmFormAddURL::browserPage()
{
    if (EmbeddedWB1)
        return EmbeddedWB1;
    EmbeddedWB1 = new ListingBrowserPage(profile(), this);
    EmbeddedWB1->setObjectName(QStringLiteral("EmbeddedWB1"));
    EmbeddedWB1->setAllowedHosts(MarketplaceHosts(m_settings));
    connect(EmbeddedWB1, &ListingBrowserPage::refusedAsTooLarge, this,
            [this](const QUrl &url) { dropCookiesOf(url.host()); });
    return EmbeddedWB1;
}

void TfrmFormAddURL::dropCookiesOf(const QString &host)
{
    // The shop's own answers set cookies in the program's HTTP cookie jar too; both kinds are
    // capped, and a host that refuses a request as too large loses them.
    if (auto *jar = qobject_cast<CappedCookieJar *>(HttpRequest::threadManager()->cookieJar()))
        jar->dropCookiesOf(host);
    if (!m_profile)
        return;
    const QList<QNetworkCookie> held = m_cookies;
    for (const QNetworkCookie &cookie : held) {
        if (CookieDomainMatches(cookie.domain(), host)) {
            m_cookies.removeIf(
                [&](const QNetworkCookie &h) { return h.hasSameIdentifier(cookie); });
            m_profile->cookieStore()->deleteCookie(cookie);
        }
    }
}

TfrmFormAddURL::~TfrmFormAddURL()
{
    // The search goes before the page it may be loading, the pages before the profile they
    // use.
    delete std::exchange(m_shopSearch, nullptr);
    delete m_browserWindow;
    delete EmbeddedWB1;
}

void TfrmFormAddURL::buildSearchBar()
{
    _PanelSearch = new QWidget(this);
    _PanelSearch->setObjectName(QStringLiteral("_PanelSearch"));
    _PanelSearch->setFixedHeight(30);
    auto *bar = new QHBoxLayout(_PanelSearch);
    bar->setContentsMargins(4, 2, 4, 2);
    bar->addWidget(PanelLabel(QStringLiteral("店铺类型:"), _PanelSearch, "RzPanel1"));
    _Type = new QComboBox(_PanelSearch);
    _Type->setObjectName(QStringLiteral("_Type"));
    _Type->addItems({QStringLiteral("普通C店"), QStringLiteral("旧版C店"),
                     QStringLiteral("天猫商城"), QStringLiteral("普通C店(新版旺铺)"),
                     QStringLiteral("天猫商城(旺铺)")});
    bar->addWidget(_Type);
    bar->addWidget(
        PanelLabel(QStringLiteral(" 淘宝店铺首页或分类地址:"), _PanelSearch, "RzPanel3"));
    QFont editFont = font();
    editFont.setPixelSize(14);
    _TaobaoURL = new QLineEdit(_PanelSearch);
    _TaobaoURL->setObjectName(QStringLiteral("_TaobaoURL"));
    _TaobaoURL->setFont(editFont);
    bar->addWidget(_TaobaoURL, 1);
    bar->addWidget(PanelLabel(QStringLiteral("关键字: "), _PanelSearch, "RzPanel5"));
    _Keyword = new QLineEdit(_PanelSearch);
    _Keyword->setObjectName(QStringLiteral("_Keyword"));
    _Keyword->setFont(editFont);
    _Keyword->setFixedWidth(128);
    bar->addWidget(_Keyword);
    _Search = new QPushButton(QStringLiteral("搜索"), _PanelSearch);
    _Search->setObjectName(QStringLiteral("_Search"));
    _Search->setAutoDefault(false);
    connect(_Search, &QPushButton::clicked, this, &TfrmFormAddURL::_SearchClick);
    bar->addWidget(_Search);
}

void TfrmFormAddURL::buildHintBar()
{
    auto *panel = new QWidget(this);
    panel->setObjectName(QStringLiteral("RzPanel4"));
    panel->setFixedHeight(29);
    auto *bar = new QHBoxLayout(panel);
    bar->setContentsMargins(4, 2, 4, 2);
    bar->addWidget(
        PanelLabel(QStringLiteral("请输入要下载的宝贝地址(一行一个宝贝地址):"), panel, "RzLabel2"));
    QLabel *note = PanelLabel(QStringLiteral("注：如果单个宝贝，直接将宝贝链接地址粘贴到下面即可"),
                              panel, "RzLabel1");
    note->setStyleSheet(QStringLiteral("color: maroon;"));
    bar->addWidget(note);
    bar->addStretch();
    static_cast<QVBoxLayout *>(layout())->addWidget(panel);
}

void TfrmFormAddURL::buildBottomBar()
{
    auto *panel = new QWidget(this);
    panel->setObjectName(QStringLiteral("RzPanel2"));
    panel->setFixedHeight(49);
    auto *bar = new QHBoxLayout(panel);
    bar->setContentsMargins(8, 4, 8, 4);
    _check = new QCheckBox(QStringLiteral("使用自动校正宝贝地址"), panel);
    _check->setObjectName(QStringLiteral("_check"));
    _check->setChecked(true);
    bar->addWidget(_check);

    // The caption, the spin box and its unit side by side: no font makes one cover another.
    chkslow = new QCheckBox(QStringLiteral("降低搜索速度间隔:"), panel);
    chkslow->setObjectName(QStringLiteral("chkslow"));
    // Any toggle counts, from the keyboard, the accessibility tools or the program too.
    connect(chkslow, &QCheckBox::toggled, this, &TfrmFormAddURL::chkslowClick);
    bar->addWidget(chkslow);
    _sec = new QSpinBox(panel);
    _sec->setObjectName(QStringLiteral("_sec"));
    _sec->setMinimum(1);
    _sec->setValue(3);
    _sec->setEnabled(false);
    _sec->setFixedWidth(48);
    connect(_sec, &QSpinBox::valueChanged, this, &TfrmFormAddURL::_secChange);
    bar->addWidget(_sec);
    _secUnit = new QLabel(QStringLiteral("秒"), panel);
    _secUnit->setObjectName(QStringLiteral("_secUnit"));
    bar->addWidget(_secUnit);

    chkClearCache = new QCheckBox(QStringLiteral("自动清理缓存"), panel);
    chkClearCache->setObjectName(QStringLiteral("chkClearCache"));
    bar->addWidget(chkClearCache);
    _chkhttps = new QCheckBox(QStringLiteral("HTTPS加密"), panel);
    _chkhttps->setObjectName(QStringLiteral("_chkhttps"));
    _chkhttps->setChecked(true);
    bar->addWidget(_chkhttps);
    RzURLLabel1 = new QLabel(QStringLiteral("<a href=\"#\">解除淘宝搜索限制</a>"), panel);
    RzURLLabel1->setObjectName(QStringLiteral("RzURLLabel1"));
    RzURLLabel1->setCursor(Qt::PointingHandCursor);
    connect(RzURLLabel1, &QLabel::linkActivated, this, &TfrmFormAddURL::RzURLLabel1Click);
    bar->addWidget(RzURLLabel1);
    bar->addStretch();
    _StartDownload = new QPushButton(QStringLiteral("添加至下载源"), panel);
    _StartDownload->setObjectName(QStringLiteral("_StartDownload"));
    _StartDownload->setAutoDefault(false);
    connect(_StartDownload, &QPushButton::clicked, this, &TfrmFormAddURL::_StartDownloadClick);
    bar->addWidget(_StartDownload);
    RzBitBtn1 = new QPushButton(QStringLiteral("取消"), panel);
    RzBitBtn1->setObjectName(QStringLiteral("RzBitBtn1"));
    RzBitBtn1->setAutoDefault(false);
    connect(RzBitBtn1, &QPushButton::clicked, this, &TfrmFormAddURL::RzBitBtn1Click);
    bar->addWidget(RzBitBtn1);
    static_cast<QVBoxLayout *>(layout())->addWidget(panel);
}

void TfrmFormAddURL::buildProcessPanel()
{
    _ProcessPanel = new QFrame(this);
    _ProcessPanel->setObjectName(QStringLiteral("_ProcessPanel"));
    _ProcessPanel->setFixedSize(281, 73);
    _ProcessPanel->setFrameShape(QFrame::Box);
    _ProcessPanel->setAutoFillBackground(true);
    QPalette white = _ProcessPanel->palette();
    white.setColor(QPalette::Window, Qt::white);
    _ProcessPanel->setPalette(white);
    auto *grid = new QVBoxLayout(_ProcessPanel);
    grid->setContentsMargins(6, 4, 6, 4);
    _lblCaption = new QLabel(QStringLiteral("正在搜索中"), _ProcessPanel);
    _lblCaption->setObjectName(QStringLiteral("_lblCaption"));
    _lblCaption->setWordWrap(true);
    // The caption shows page text: markup in it is shown as typed, never loaded.
    _lblCaption->setTextFormat(Qt::PlainText);
    _lblCaption->setMaximumWidth(404);
    grid->addWidget(_lblCaption);
    auto *row = new QHBoxLayout;
    _RzAnimator = new QProgressBar(_ProcessPanel);
    _RzAnimator->setObjectName(QStringLiteral("_RzAnimator"));
    _RzAnimator->setRange(0, 0); // busy, without a known end
    _RzAnimator->setTextVisible(false);
    row->addWidget(_RzAnimator, 1);
    _Cancel2 = new QPushButton(QStringLiteral("取消"), _ProcessPanel);
    _Cancel2->setObjectName(QStringLiteral("_Cancel2"));
    _Cancel2->setAutoDefault(false);
    connect(_Cancel2, &QPushButton::clicked, this, &TfrmFormAddURL::_Cancel2Click);
    row->addWidget(_Cancel2);
    grid->addLayout(row);
    _ProcessPanel->hide();
}

TfrmFormAddURL *TfrmFormAddURL::prepareForGroups(QWidget *opener, QSqlDatabase db,
                                                 const AppSettings &settings,
                                                 const QStringList &groupNames,
                                                 const QString &dataFolder)
{
    if (groupNames.isEmpty()) {
        Prompt::warn(opener, Hint,
                     QStringLiteral("使用搜索添加宝贝链接地址(URL)前,请先选择组.(如果选择多组,"
                                    "将以第一个组为准)"));
        return nullptr;
    }
    auto *dialog = opener->findChild<TfrmFormAddURL *>(QString(), Qt::FindDirectChildrenOnly);
    if (!dialog)
        dialog = new TfrmFormAddURL(db, settings, opener, dataFolder);

    // The whole name: a group from elsewhere may hold a comma.
    const QString name = groupNames.constFirst();
    const StoreResult<qint64> group = GroupNumber(db, name);
    if (!group.ok()) {
        dialog->showStoreError(group.errorText);
        return nullptr;
    }
    dialog->setGroupTag(group.value);
    dialog->setWindowTitle(QStringLiteral("搜索添加宝贝链接(URL)-") + name);
    dialog->_PanelSearch->show();
    return dialog;
}

bool TfrmFormAddURL::OpenForGroups(QWidget *opener, QSqlDatabase db, const AppSettings &settings,
                                   const QStringList &groupNames, std::function<void()> rowsAdded,
                                   const QString &dataFolder)
{
    TfrmFormAddURL *dialog = prepareForGroups(opener, db, settings, groupNames, dataFolder);
    if (!dialog)
        return false;
    // The opener hears of this opening's end only.
    QObject::disconnect(dialog->m_closedConnection);
    dialog->m_closedConnection =
        connect(dialog, &QDialog::finished, opener, [dialog, rowsAdded](int result) {
            QObject::disconnect(dialog->m_closedConnection);
            if (result == QDialog::Accepted && rowsAdded)
                rowsAdded();
        });
    dialog->open();
    return true;
}

void TfrmFormAddURL::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    // Only an opening restores the edits and empties the list; the window system's show of a
    // restored (minimized) dialog keeps what it shows, a search's lines included.
    if (!event->spontaneous())
        FormShow();
    FormResize();
    // The stored cookies go with a search's first request: the profile loads them once the
    // dialog is on screen, while the seller types, not before it shows.
    if (!m_profile)
        QTimer::singleShot(0, this, [this] {
            if (isVisible())
                (void)profile();
        });
}

void TfrmFormAddURL::resizeEvent(QResizeEvent *event)
{
    QDialog::resizeEvent(event);
    FormResize();
}

void TfrmFormAddURL::FormShow()
{
    if (const QString error = CreateShopSearchOptionRows(m_db); !error.isEmpty())
        showStoreError(error);
    const StoreResult<QString> address = ReadOption(m_db, ShopAddressOption);
    const StoreResult<QString> keyword = ReadOption(m_db, SearchKeywordOption);
    const StoreResult<QString> type = ReadOption(m_db, ShopTypeOption);
    for (const QString &error : {address.errorText, keyword.errorText, type.errorText}) {
        if (!error.isEmpty()) {
            showStoreError(error);
            break;
        }
    }
    _TaobaoURL->setText(address.value.trimmed());
    _Keyword->setText(keyword.value.trimmed());
    _Type->setCurrentIndex(type.value.trimmed().toInt());
    _URL->clear();
    _URLChange();
}

void TfrmFormAddURL::FormResize()
{
    const QSize outer = frameGeometry().size();
    _ProcessPanel->move(qRound(outer.width() / 2.0 - _ProcessPanel->width() / 2.0),
                        qRound(outer.height() / 2.0 - _ProcessPanel->height() - 10));
    _ProcessPanel->raise();
}

void TfrmFormAddURL::_URLChange()
{
    m_lineCount->setText(QStringLiteral("共 %1 项").arg(ListLineCount(_URL->toPlainText())));
}

void TfrmFormAddURL::_StartDownloadClick()
{
    const ItemLinkPrefixes prefixes = ItemLinkPrefixes::fromSettings(m_settings);
    // A search waiting for its next page waits while the seller answers here: a page parsed
    // meanwhile would put its own question over this one, and its Yes would close the dialog
    // under it. A search that has not ended goes on afterwards.
    m_shopSearch->hold();
    const auto resume = qScopeGuard([this] { m_shopSearch->release(); });
    if (_URL->toPlainText().trimmed().isEmpty()) {
        Prompt::warn(this, Hint, EmptyItemListMessage(prefixes));
        _URL->setFocus();
        return;
    }
    if (_check->isChecked()) {
        const QStringList pasted = ListLines(_URL->toPlainText());
        const QStringList corrected = CorrectItemLines(pasted, prefixes);
        if (corrected != pasted)
            _URL->setPlainText(corrected.join(QLatin1Char('\n')));
    }
    const QString bad = CheckItemLines(ListLines(_URL->toPlainText()), prefixes);
    if (!bad.isEmpty()) {
        Prompt::warn(this, Hint, bad);
        _URL->setFocus();
        return;
    }
    if (!Prompt::askYesNo(this, Hint, QString::fromUtf16(ConfirmInsertQuestion)))
        return;
    insertLines(InsertVariant::A);
}

void TfrmFormAddURL::_SearchClick()
{
    // A search still under way ends here, before the new one fetches.
    m_shopSearch->cancel();
    const int shopType = _Type->currentIndex();
    const ShopSearchCheck check =
        CheckShopSearch(_TaobaoURL->text(), _Keyword->text(), shopType, m_settings);
    _TaobaoURL->setText(check.address);
    if (!check.warning.isEmpty()) {
        Prompt::warn(this, Hint, check.warning);
        _TaobaoURL->setFocus();
        if (check.selectAddress)
            _TaobaoURL->selectAll();
        return;
    }
    for (const QString &error : {WriteOption(m_db, ShopAddressOption, check.address),
                                 WriteOption(m_db, SearchKeywordOption, check.keyword),
                                 WriteOption(m_db, ShopTypeOption, QString::number(shopType))}) {
        if (!error.isEmpty()) {
            showStoreError(error);
            break;
        }
    }
    // Closed while a store error showed: a search started now would go on behind it.
    if (!isVisible())
        return;
    m_shopSearch->start(check.address, check.keyword, shopType);
    _lblCaption->setText(QStringLiteral("正在搜索中..."));
    FormResize();
    _ProcessPanel->show();
    _URL->clear();
}

void TfrmFormAddURL::_TimerTimer()
{
    m_shopSearch->requestNextPage();
}

void TfrmFormAddURL::_Cancel2Click()
{
    // The page under way is given up rather than waited for.
    m_shopSearch->cancel();
    _ProcessPanel->hide();
}

QString TfrmFormAddURL::GetIECookie(const QString &address) const
{
    return CookieTextFor(m_cookies, QUrl(address));
}

void TfrmFormAddURL::DeleteIECache(const QString &)
{
    // A cache that was never made holds nothing.
    if (m_profile)
        m_profile->clearHttpCache();
}

void TfrmFormAddURL::RzURLLabel1Click()
{
    const QString address = RzURLLabel1->toolTip();
    if (address.isEmpty())
        return;
    if (!m_browserWindow) {
        m_browserWindow = new QWebEngineView(this);
        m_browserWindow->setObjectName(QStringLiteral("BrowserWindow"));
        m_browserWindow->setWindowFlag(Qt::Window);
        // Its page's script dialogs never hold the program in a modal box, and closing the
        // window ends the page with whatever its scripts still do; the next opening is fresh.
        m_browserWindow->setPage(new QuietScriptPage(profile(), m_browserWindow));
        m_browserWindow->setAttribute(Qt::WA_DeleteOnClose);
        connect(m_browserWindow, &QObject::destroyed, this, [this] { m_browserWindow = nullptr; });
        m_browserWindow->resize(800, 600);
    }
    m_browserWindow->setWindowTitle(QStringLiteral("解除淘宝搜索限制"));
    m_browserWindow->load(QUrl(address));
    m_browserWindow->show();
    m_browserWindow->raise();
}

void TfrmFormAddURL::ProcessURL(const ListingRequest &request)
{
    const QString fullAddress = request.fullAddress();
    if (_Debug->isVisible())
        _Debug->appendPlainText(fullAddress);
    RzURLLabel1->setToolTip(fullAddress);
    if (chkClearCache->isChecked())
        DeleteIECache(request.pageAddress);
}

void TfrmFormAddURL::connectShopSearch()
{
    m_shopSearch->setListLines([this] { return ListLines(_URL->toPlainText()); });
    m_shopSearch->setCookieSource([this](const QString &address) { return GetIECookie(address); });
    // The hidden page is made for the first search that needs it.
    m_browserFetch = std::make_unique<BrowserFetchOnDemand>([this] { return browserPage(); });
    m_shopSearch->setBrowserFetch(m_browserFetch.get());
    m_shopSearch->setHttpsLinks(_chkhttps->isChecked());
    connect(_chkhttps, &QCheckBox::toggled, m_shopSearch, &ShopSearch::setHttpsLinks);

    connect(m_shopSearch, &ShopSearch::requesting, this, &TfrmFormAddURL::ProcessURL);
    connect(m_shopSearch, &ShopSearch::diagnostic, this,
            [this](const QString &text, bool evenHidden) {
                if (evenHidden || _Debug->isVisible())
                    _Debug->appendPlainText(text);
            });
    connect(m_shopSearch, &ShopSearch::linesFound, this, &TfrmFormAddURL::appendListLines);
    connect(m_shopSearch, &ShopSearch::captionChanged, _lblCaption, &QLabel::setText);
    // No rows are added while a page loads: its search could not end with the dialog.
    connect(m_shopSearch, &ShopSearch::loadingChanged, this, &TfrmFormAddURL::updateCommands);
    connect(m_shopSearch, &ShopSearch::finalQuestion, this,
            [this](const QString &question, InsertVariant variant) {
                if (Prompt::askYesNo(this, Hint, question))
                    insertLines(variant, QStringLiteral("\r\n"));
                else
                    _ProcessPanel->hide();
            });
    connect(m_shopSearch, &ShopSearch::noResult, this, [this](const QString &message) {
        Prompt::inform(this, Hint, message);
        _ProcessPanel->hide();
    });
    // The panel stays until its cancel button is pressed.
    connect(m_shopSearch, &ShopSearch::failed, this, [this](const QString &message) {
        Prompt::error(this, QStringLiteral("错误"), message);
    });
    // The page's process died or passed its memory bound: what the search found stays.
    connect(m_shopSearch, &ShopSearch::pageProcessFailed, this, [this](const QString &message) {
        Prompt::warn(this, Hint, message);
        _ProcessPanel->hide();
    });
}

void TfrmFormAddURL::appendListLines(const QStringList &lines)
{
    // One edit, so the list and its count are read once for the page, not once per line.
    if (!lines.isEmpty())
        _URL->appendPlainText(lines.join(QLatin1Char('\n')));
}

void TfrmFormAddURL::insertLines(InsertVariant variant, const QString &errorSuffix)
{
    if (m_insertion)
        return;
    // The dialog closes once the lines are in: its search ends now.
    m_shopSearch->cancel();
    const ItemLinkPrefixes prefixes = ItemLinkPrefixes::fromSettings(m_settings);
    FormResize();
    _ProcessPanel->show();
    m_insertion =
        new SourceLineInsertion(m_db, ListLines(_URL->toPlainText()), variant, m_partition,
                                static_cast<int>(m_groupTag), prefixes, this);
    connect(m_insertion, &SourceLineInsertion::progress, this, [this](int index, int count) {
        _lblCaption->setText(InsertProgressCaption(index, count));
    });
    connect(m_insertion, &SourceLineInsertion::finished, this,
            [this, errorSuffix] { insertionFinished(errorSuffix); });
    updateCommands();
    m_insertion->start();
}

void TfrmFormAddURL::insertionFinished(const QString &errorSuffix)
{
    const InsertResult result = m_insertion->result();
    m_insertion->deleteLater();
    m_insertion = nullptr;
    updateCommands();
    if (!result.errorText.isEmpty()) {
        // The rows before the failing one stay; the panel stays to show where it stopped.
        showStoreError(result.errorText + errorSuffix);
        return;
    }
    _ProcessPanel->hide();
    Prompt::inform(this, Hint, InsertedRowsMessage(result));
    accept();
}

void TfrmFormAddURL::updateCommands()
{
    // While the lines go in, nothing starts a search, adds them twice, edits them or closes
    // the dialog before it can close with OK. A search runs while the progress panel shows:
    // no second search starts inside it.
    if (!m_shopSearch)
        return;
    const bool inserting = m_insertion != nullptr;
    _Search->setEnabled(!inserting && !_ProcessPanel->isVisibleTo(this));
    _StartDownload->setEnabled(!inserting && !m_shopSearch->isLoading());
    RzBitBtn1->setEnabled(!inserting);
    _URL->setReadOnly(inserting);
}

void TfrmFormAddURL::RzBitBtn1Click()
{
    reject();
}

void TfrmFormAddURL::done(int result)
{
    // Rows are going in: the dialog closes with OK when they are.
    if (m_insertion)
        return;
    // However the dialog closes, its search ends with it, even one waiting for a page or
    // loading one.
    _Cancel2Click();
    QDialog::done(result);
}

void TfrmFormAddURL::chkslowClick()
{
    _sec->setEnabled(chkslow->isChecked());
    m_shopSearch->setSlowMode(chkslow->isChecked(), _sec->value());
}

void TfrmFormAddURL::_secChange()
{
    m_shopSearch->setSlowMode(chkslow->isChecked(), _sec->value());
}

void TfrmFormAddURL::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_I &&
        (event->modifiers() & (Qt::ControlModifier | Qt::AltModifier)) ==
            (Qt::ControlModifier | Qt::AltModifier)) {
        _Debug->setVisible(_Debug->isHidden());
        return;
    }
    QDialog::keyPressEvent(event);
}

bool TfrmFormAddURL::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == _ProcessPanel &&
        (event->type() == QEvent::Show || event->type() == QEvent::Hide))
        updateCommands();
    if (event->type() == QEvent::KeyPress) {
        auto *key = static_cast<QKeyEvent *>(event);
        if (key->key() == Qt::Key_I &&
            (key->modifiers() & (Qt::ControlModifier | Qt::AltModifier)) ==
                (Qt::ControlModifier | Qt::AltModifier)) {
            _Debug->setVisible(_Debug->isHidden());
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

void TfrmFormAddURL::showStoreError(const QString &error)
{
    Prompt::error(this, QStringLiteral("错误"), error);
}

// A download run of 200 checked rows through the main window, against loopback servers that
// answer every request 20 ms late, then 100 ms late: the time each item takes against the
// floor the run's own schedule allows (the gap, the relay's answer, then the quota and the
// pictures side by side: gap + relay + max(quota, slowest single picture)), the CPU time and
// memory of the process, the cost of appending one line to a large data package against a
// small one, and one picture fetch taken apart.
//
// The pictures of a row are spread over four numbered picture hosts, as the marketplace
// shards them, at most six on one host: a browser's connections per host.
//
// The servers run on a thread of their own, so the window's CPU time can be told apart from
// theirs. Run with QT_QPA_PLATFORM=offscreen; --per-item prints every item's figures, --items N
// (51 to 200) runs fewer rows, --delay MS runs only that answer delay.

#include "download/itemextraction.h"
#include "download/packagewriter.h"
#include "download/tthreaddownload.h"
#include "guibase/prompt.h"
#include "relayharness.h"
#include "runwindow.h"
#include "shell/tfrmfromdownload.h"
#include "sourcelist/sourcelistmodel.h"
#include "storefixture.h"
#include "support/httprequest.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QMutexLocker>
#include <QPointer>
#include <QSaveFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTestEventLoop>
#include <QThread>
#include <QTimer>

#include <sys/resource.h>
#include <time.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <numeric>
#include <vector>

using namespace Qt::StringLiterals;

namespace {

using Clock = std::chrono::steady_clock;

double nowMs()
{
    return ScenarioNowMs();
}

int Items = 200; // --items N runs fewer, for a profiler
constexpr int ItemPictures = 8;
constexpr int PropertyPictures = 4;
constexpr int DescPictures = 10;
constexpr int DescriptionBytes = 20 * 1024;
int AnswerDelayMs = 20;       // the run at hand's; every answer this late
constexpr int RowGapMs = 200; // the window's own gap between two rows, left as it is
constexpr int MemoryCheckpoint = 50;
constexpr int SmallPackageLines = 1;
constexpr int LargePackageLines = 5000;
constexpr int AppendRepetitions = 300;

constexpr int PictureHosts = 4;

// What the schedule allows a row: the gap, the relay's answer, then the quota and the
// pictures side by side, the slowest of them answered as late as any.
int floorMs()
{
    return RowGapMs + AnswerDelayMs /* relay */ +
           std::max(AnswerDelayMs /* quota */, AnswerDelayMs /* slowest picture */);
}

double cpuMs(clockid_t clock)
{
    timespec spec{};
    clock_gettime(clock, &spec);
    return double(spec.tv_sec) * 1000.0 + double(spec.tv_nsec) / 1e6;
}

double processCpuMs()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    const auto ms = [](const timeval &t) {
        return double(t.tv_sec) * 1000.0 + t.tv_usec / 1000.0;
    };
    return ms(usage.ru_utime) + ms(usage.ru_stime);
}

// VmHWM and VmRSS of /proc/self/status, in MB.
struct Memory
{
    double peakMb = 0;
    double currentMb = 0;
};

Memory memoryNow()
{
    Memory memory;
    QFile status(u"/proc/self/status"_s);
    if (!status.open(QIODevice::ReadOnly))
        return memory;
    for (const QByteArray &line : status.readAll().split('\n')) {
        const auto kilobytes = [&line] {
            return line.mid(6).trimmed().split(' ').value(0).toDouble() / 1024.0;
        };
        if (line.startsWith("VmHWM:"))
            memory.peakMb = kilobytes();
        else if (line.startsWith("VmRSS:"))
            memory.currentMb = kilobytes();
    }
    return memory;
}

QString itemId(int item)
{
    return QString::number(40000001 + item);
}

QString picturePath(int item, int kind, int index)
{
    switch (kind) {
    case 1:
        return u"/bao/%1/i%2.jpg"_s.arg(itemId(item)).arg(index);
    case 2:
        return u"/bao/%1/p%2.jpg"_s.arg(itemId(item)).arg(index);
    default:
        return u"/desc/%1_%2.jpg"_s.arg(itemId(item)).arg(index);
    }
}

// Dealt out over the hosts in the order of the item's pictures: 6, 6, 5 and 5 of 22.
int pictureHost(int kind, int index)
{
    const int ordinal = kind == 1   ? index
                        : kind == 2 ? ItemPictures + index
                                    : ItemPictures + PropertyPictures + index;
    return 1 + ordinal % PictureHosts;
}

QByteArray pictureAddress(int item, int kind, int index)
{
    return "http://img0" + QByteArray::number(pictureHost(kind, index)) + ".example" +
           picturePath(item, kind, index).toLatin1();
}

// The relay's answer for one item: 8 item pictures, 4 property pictures with their SKUs, and
// an escaped description of about 20 KB that shows 10 pictures.
QByteArray relayAnswer(int item)
{
    RelayItem answer{.id = itemId(item), .descriptionBytes = DescriptionBytes};
    for (int i = 0; i < ItemPictures; ++i)
        answer.itemPictures.append(QString::fromLatin1(pictureAddress(item, 1, i)));
    for (int i = 0; i < PropertyPictures; ++i)
        answer.propertyPictures.append(QString::fromLatin1(pictureAddress(item, 2, i)));
    for (int i = 0; i < DescPictures; ++i)
        answer.descPictures.append(QString::fromLatin1(pictureAddress(item, 3, i)));
    return RelayItemAnswer(answer);
}

QByteArray pictureBody(int kilobytes)
{
    return PictureBody(kilobytes * 1024);
}

// When the servers saw each request of an item, in ms since the start of the program.
struct ItemArrivals
{
    double relay = -1;
    double quota = -1;
    std::array<std::vector<double>, 3> pictures; // by kind - 1, by index
};

// The relay, the maker's site (quota, tips) and the picture hosts, on one loopback server that
// lives on a thread of its own and is also the picture hosts' proxy. The relay here answers
// every item of the run without checking more than its id: its cost is not the run's.
class Servers
{
public:
    Servers() : m_arrivals(Items)
    {
        for (ItemArrivals &arrivals : m_arrivals) {
            arrivals.pictures[0].assign(ItemPictures, -1);
            arrivals.pictures[1].assign(PropertyPictures, -1);
            arrivals.pictures[2].assign(DescPictures, -1);
        }
        m_thread =
            std::make_unique<ServerThread>([this](TestHttpServer &server) { setUp(server); });
    }

    QString hostAndPort() const { return m_thread->hostAndPort(); }
    quint16 port() const { return m_thread->port(); }
    double cpuMs() const { return m_thread->cpuMs(); }
    bool tipsSeen() const
    {
        QMutexLocker lock(&m_mutex);
        return m_tipsSeen;
    }
    std::vector<ItemArrivals> arrivals() const
    {
        QMutexLocker lock(&m_mutex);
        return m_arrivals;
    }

private:
    static TestHttpServer::Response late(const QByteArray &body, const QByteArray &type)
    {
        TestHttpServer::Response response;
        response.body = body;
        response.contentType = type;
        response.delayMs = AnswerDelayMs;
        return response;
    }

    void setUp(TestHttpServer &server)
    {
        ServeMakerSite(server, AnswerDelayMs);
        server.answer(u"/tips/ORVTIPS.asp"_s, [this](const TestHttpServer::Request &) {
            QMutexLocker lock(&m_mutex);
            m_tipsSeen = true;
            return late("tip", "text/plain");
        });
        server.answer(u"/Orvane/getflow.asp"_s, [this](const TestHttpServer::Request &) {
            QMutexLocker lock(&m_mutex);
            if (m_currentItem >= 0 && m_arrivals[m_currentItem].quota < 0)
                m_arrivals[m_currentItem].quota = nowMs();
            return late("888", "text/plain");
        });
        server.answer(RelayPath, [this, &server](const TestHttpServer::Request &request) {
            const double at = nowMs();
            // The server keeps every request it saw; a run of thousands must not grow it.
            server.clearRequests();
            const int item = BodyValue(request.body, "num_iid").toInt() - 40000001;
            if (item < 0 || item >= Items)
                return late(RelayErrorAnswer(20, u"Invalid arguments"_s, u"isv.item-not-exist"_s,
                                             u"unknown item"_s),
                            "text/xml;charset=utf-8");
            {
                QMutexLocker lock(&m_mutex);
                m_currentItem = item;
                m_arrivals[item].relay = at;
            }
            return late(relayAnswer(item), "text/xml;charset=utf-8");
        });

        const std::array<QByteArray, 3> bodies{pictureBody(8), pictureBody(4), pictureBody(6)};
        const std::array<int, 3> counts{ItemPictures, PropertyPictures, DescPictures};
        for (int item = 0; item < Items; ++item) {
            for (int kind = 1; kind <= 3; ++kind) {
                for (int index = 0; index < counts[kind - 1]; ++index) {
                    const TestHttpServer::Response response = late(bodies[kind - 1], "image/jpeg");
                    server.answer(
                        picturePath(item, kind, index),
                        [this, item, kind, index, response](const TestHttpServer::Request &) {
                            QMutexLocker lock(&m_mutex);
                            double &at = m_arrivals[item].pictures[kind - 1][index];
                            if (at < 0)
                                at = nowMs();
                            return response;
                        });
                }
            }
        }
    }

    mutable QMutex m_mutex;
    std::vector<ItemArrivals> m_arrivals;
    int m_currentItem = -1;
    bool m_tipsSeen = false;
    std::unique_ptr<ServerThread> m_thread; // last: it goes first, before what its handlers use
};

struct ItemFigures
{
    double wallMs = 0;
    double processCpuMs = 0;
    double serverCpuMs = 0;
    double guiCpuMs = 0;
    // Phases seen from the servers' side.
    double gapMs = 0;     // previous row written -> relay request
    double relayMs = 0;   // relay request -> quota request (relay answer 20 ms, its reading)
    double extractMs = 0; // quota request -> first picture request (quota 20 ms, extraction)
    double workersMs = 0; // first picture request -> last picture answered (nominal: 1 delay)
    double saveMs = 0;    // last picture answered -> row written
    double spreadMs = 0;  // first picture request -> last picture request (0 when side by side)
};

struct Stats
{
    double mean = 0;
    double median = 0;
    double p95 = 0;
    double max = 0;
};

Stats statsOf(std::vector<double> values)
{
    Stats stats;
    if (values.empty())
        return stats;
    std::sort(values.begin(), values.end());
    stats.mean = std::accumulate(values.begin(), values.end(), 0.0) / double(values.size());
    stats.median = values[values.size() / 2];
    stats.p95 = values[std::min(values.size() - 1, size_t(double(values.size()) * 0.95))];
    stats.max = values.back();
    return stats;
}

template <typename Field> Stats statsOf(const std::vector<ItemFigures> &items, Field field)
{
    std::vector<double> values;
    values.reserve(items.size());
    for (const ItemFigures &item : items)
        values.push_back(field(item));
    return statsOf(std::move(values));
}

void printRow(const char *label, const Stats &stats)
{
    std::printf("  %-46s %9.2f %9.2f %9.2f %9.2f\n", label, stats.mean, stats.median, stats.p95,
                stats.max);
}

void printHeader(const char *title)
{
    std::printf("%-48s %9s %9s %9s %9s\n", title, "mean", "median", "p95", "max");
}

struct RunResult
{
    bool ok = false;
    QString failure;
    std::vector<ItemFigures> items;
    Memory atCheckpoint;
    Memory atEnd;
    Memory beforeRun;
    QString package;
    double totalMs = 0;
};

RunResult downloadRun()
{
    RunResult result;
    Servers servers;
    // The picture addresses name other hosts: their requests come to the loopback server.
    const PictureHostsProxy proxy(servers.port());

    StoreFixture store(u"benchrun"_s);
    const qint64 group = store.addGroup(u"店铺"_s);
    for (int item = 0; item < Items; ++item)
        store.addRow({.group = group,
                      .numIid = itemId(item),
                      .title = u"纯棉宽松短袖T恤 "_s + itemId(item),
                      .salePrice = 59.0});
    const QString packageFolder = store.filePath(u"out"_s);
    QDir().mkpath(packageFolder);
    result.package = packageFolder + u"/pkg.csv"_s;

    SellerPrompt prompt;
    Prompt::install(&prompt);
    auto window = std::make_unique<TfrmFromDownload>(
        RunWindowSetup(store.db(), store.programFolder(), servers.hostAndPort()));
    window->show();
    SourceListModel *model = window->listModel();
    // The list is loaded and the start-up requests (relay host, quota, tips) are over, so the
    // run has the window to itself.
    const QPointer<QTimer> loginTimer = window->findChild<QTimer *>(u"TimerLogin"_s);
    const QPointer<QTimer> tipsTimer = window->findChild<QTimer *>(u"_TimerEncoder"_s);
    if (!WaitUntil(
            [&] {
                return model->rowCount() == Items && window->relayHostKnown() &&
                       !(loginTimer && loginTimer->isActive()) &&
                       !(tipsTimer && tipsTimer->isActive()) && servers.tipsSeen();
            },
            20000)) {
        result.failure = u"the window did not come up"_s;
        Prompt::install(nullptr);
        return result;
    }
    ChooseRunOptions(*window, result.package, true, true);

    // Every row's completion, as the list shows it, with the CPU clocks at that moment.
    struct Mark
    {
        double at = 0;
        double processCpu = 0;
        double serverCpu = 0;
        double guiCpu = 0;
    };
    const auto mark = [&servers] {
        return Mark{nowMs(), processCpuMs(), servers.cpuMs(), cpuMs(CLOCK_THREAD_CPUTIME_ID)};
    };
    std::vector<Mark> marks;
    marks.reserve(Items + 1);
    std::vector<bool> written(Items, false);
    bool finished = false;
    QTestEventLoop loop;
    prompt.onFinished = [&] {
        finished = true;
        loop.exitLoop();
    };
    prompt.onUnexpected = [&](const QString &, const QString &) {
        loop.exitLoop();
    };
    QObject::connect(model, &QAbstractItemModel::dataChanged, &loop,
                     [&](const QModelIndex &from, const QModelIndex &to) {
                         for (int row = from.row(); row <= to.row(); ++row) {
                             if (row < 0 || row >= Items || written[row] ||
                                 model->row(row).status != SourceRow::Downloaded)
                                 continue;
                             written[row] = true;
                             marks.push_back(mark());
                             if (marks.size() == MemoryCheckpoint + 1)
                                 result.atCheckpoint = memoryNow();
                         }
                     });

    result.beforeRun = memoryNow();
    marks.push_back(mark());
    RunControl<QAction>(*window, u"_Start"_s)->trigger();
    if (!finished && prompt.unexpected.isEmpty())
        loop.enterLoopMSecs(10 * 60 * 1000);
    if (!finished && prompt.unexpected.isEmpty())
        prompt.unexpected.append(u"the run did not end within 10 minutes"_s);
    result.atEnd = memoryNow();
    result.totalMs = nowMs() - marks.front().at;
    Prompt::install(nullptr);

    if (!prompt.unexpected.isEmpty() || marks.size() != size_t(Items) + 1) {
        result.failure = prompt.unexpected.isEmpty()
                             ? u"only %1 rows were written"_s.arg(marks.size() - 1)
                             : prompt.unexpected.join(u"; "_s);
        window.reset();
        return result;
    }

    const std::vector<ItemArrivals> arrivals = servers.arrivals();
    for (int item = 0; item < Items; ++item) {
        const Mark &before = marks[item];
        const Mark &after = marks[item + 1];
        const ItemArrivals &seen = arrivals[item];
        ItemFigures figures;
        figures.wallMs = after.at - before.at;
        figures.processCpuMs = after.processCpu - before.processCpu;
        figures.serverCpuMs = after.serverCpu - before.serverCpu;
        figures.guiCpuMs = after.guiCpu - before.guiCpu;

        double firstPicture = 1e300;
        double lastPicture = -1;
        for (const std::vector<double> &kind : seen.pictures) {
            for (double at : kind) {
                firstPicture = std::min(firstPicture, at);
                lastPicture = std::max(lastPicture, at);
            }
        }
        const double lastAnswered = lastPicture + AnswerDelayMs;
        figures.gapMs = seen.relay - before.at;
        figures.relayMs = seen.quota - seen.relay;
        figures.extractMs = firstPicture - seen.quota;
        figures.workersMs = lastAnswered - firstPicture;
        figures.saveMs = after.at - lastAnswered;
        figures.spreadMs = lastPicture - firstPicture;
        result.items.push_back(figures);
    }
    result.ok = true;
    window.reset();
    return result;
}

struct AppendResult
{
    bool ok = false;
    QString failure;
    Stats smallUs;
    Stats largeUs;
    double lineKb = 0;
    double largeMb = 0;
};

// Appends the same item line to a package of 1 line and to one of 5 000 lines, in turns; each
// package is cut back to its size before the next append, outside the timing.
AppendResult appendCost()
{
    AppendResult result;
    QTemporaryDir dir;
    ExtractionInput input;
    input.Response = QString::fromUtf8(relayAnswer(0));
    input.Version56 = true;
    input.DescLocal = true;
    input.PictureFolder = dir.filePath(u"line"_s);
    input.DescFolder = dir.filePath(u"line_DESC"_s);
    const QString line = ::ProcessXML_Source(input).ItemLine;
    result.lineKb = double(line.size()) * 2 / 1024.0;

    const QString small = dir.filePath(u"small.csv"_s);
    const QString large = dir.filePath(u"large.csv"_s);
    for (const auto &[file, lines] :
         {std::pair{small, SmallPackageLines}, std::pair{large, LargePackageLines}}) {
        for (int i = 0; i < lines; ++i) {
            if (const QString error = ExportCSV5_5(line, file, i > 0, PackageFormat::V56);
                !error.isEmpty()) {
                result.failure = error;
                return result;
            }
        }
    }
    result.largeMb = double(QFileInfo(large).size()) / (1024.0 * 1024.0);

    std::vector<double> smallUs;
    std::vector<double> largeUs;
    for (int repetition = 0; repetition < AppendRepetitions; ++repetition) {
        for (const auto &[file, times] : {std::pair{small, &smallUs}, std::pair{large, &largeUs}}) {
            const qint64 sizeBefore = QFileInfo(file).size();
            const auto start = Clock::now();
            const QString error = ExportCSV5_5(line, file, true, PackageFormat::V56);
            const auto end = Clock::now();
            if (!error.isEmpty()) {
                result.failure = error;
                return result;
            }
            times->push_back(std::chrono::duration<double, std::micro>(end - start).count());
            if (!QFile::resize(file, sizeBefore)) {
                result.failure = u"cannot cut "_s + file + u" back"_s;
                return result;
            }
        }
    }
    result.smallUs = statsOf(smallUs);
    result.largeUs = statsOf(largeUs);
    result.ok = true;
    return result;
}

// One picture fetch the way a worker makes it, on a thread of its own against a server that
// answers at once, taken apart: a request into a part file renamed over its target (as the
// worker does) or into memory; the file alone, with and without QSaveFile's sync; and the
// round trip of a blocking report to an idle GUI thread. Every request of the thread shares
// its network manager, so the connection to the picture host is kept, as in the worker.
struct FetchProbe
{
    bool ok = false;
    QString failure;
    std::vector<std::pair<QString, Stats>> steps; // in microseconds
};

class ReportSender final : public QObject
{
    Q_OBJECT
signals:
    void report(quint64 runId, const QString &text);
};

// One step of a round; it calls `done` once, with whether it worked, when it is over.
using ProbeStep = std::function<void(int round, const std::function<void(bool)> &done)>;

// Runs the steps on the thread it lives on, one after the other for each round, each step
// starting from the event loop after the one before ended; times them and says finished().
class ProbeChain final : public QObject
{
    Q_OBJECT

public:
    ProbeChain(std::vector<ProbeStep> steps, int rounds)
        : m_steps(std::move(steps)), m_rounds(rounds), m_times(m_steps.size())
    {}

    void begin() { next(); }
    const std::vector<std::vector<double>> &times() const { return m_times; }
    bool ok() const { return m_ok; }

signals:
    void finished();

private:
    void next()
    {
        if (m_round == m_rounds) {
            emit finished();
            return;
        }
        const size_t step = m_step;
        const auto started = Clock::now();
        m_steps[step](m_round, [this, step, started](bool ok) {
            m_times[step].push_back(
                std::chrono::duration<double, std::micro>(Clock::now() - started).count());
            if (!ok) {
                m_ok = false;
                emit finished();
                return;
            }
            if (++m_step == m_steps.size()) {
                m_step = 0;
                ++m_round;
            }
            QTimer::singleShot(0, this, &ProbeChain::next);
        });
    }

    std::vector<ProbeStep> m_steps;
    int m_rounds;
    int m_round = 0;
    size_t m_step = 0;
    bool m_ok = true;
    std::vector<std::vector<double>> m_times;
};

HttpOptions workerOptions()
{
    HttpOptions options;
    options.userAgent = "Mozilla/3.0 (compatible; Indy Library)";
    options.readTimeoutMs = TThreadDownload::ReadTimeoutMs;
    options.followRedirects = true;
    options.maxRedirects = TThreadDownload::MaxRedirects;
    options.maxBodySize = TThreadDownload::MaxPictureSize;
    return options;
}

// Fetches `url` into `sink` (none: into memory) and calls `done` with whether the whole
// answer came; `kept` then decides what becomes of the file.
void fetch(const QUrl &url, QIODevice *sink, const std::function<void(bool)> &done)
{
    auto *request = new HttpRequest(HttpRequest::Method::Get, url, workerOptions());
    request->setSink(sink);
    QObject::connect(request, &HttpRequest::finished, request, [request, done] {
        request->deleteLater();
        done(request->reply().ok);
    });
    request->start();
}

FetchProbe fetchProbe()
{
    constexpr int Fetches = 200;
    FetchProbe result;
    ServerThread server([](TestHttpServer &probe) {
        probe.serve(u"/probe/picture.jpg"_s, pictureBody(6), "image/jpeg");
    });
    const PictureHostsProxy proxy(server.port());
    QTemporaryDir dir;
    const QUrl url(u"http://img.example/probe/picture.jpg"_s);
    const QByteArray body = pictureBody(6);

    // Each step makes a file of its own per round, as the worker makes new pictures.
    const auto target = [&dir](int step, int round) {
        return dir.filePath(u"s%1_%2.tbi"_s.arg(step).arg(round));
    };
    const std::vector<std::pair<QString, ProbeStep>> steps{
        {u"request into a part file, renamed (the worker)"_s,
         [&](int round, const std::function<void(bool)> &done) {
             auto part = std::make_shared<QFile>(target(0, round) + u".part"_s);
             if (!part->open(QIODevice::WriteOnly | QIODevice::Unbuffered)) {
                 done(false);
                 return;
             }
             fetch(url, part.get(), [part, final = target(0, round), done](bool ok) {
                 part->close();
                 done(ok && part->rename(final));
             });
         }},
        {u"request into memory"_s,
         [&](int, const std::function<void(bool)> &done) {
             fetch(url, nullptr, done);
         }},
        {u"a new QSaveFile alone (write, sync, rename)"_s,
         [&](int round, const std::function<void(bool)> &done) {
             QSaveFile file(target(2, round));
             done(file.open(QIODevice::WriteOnly | QIODevice::Unbuffered) &&
                  file.write(body) == body.size() && file.commit());
         }},
        {u"a new QFile alone (write, close)"_s,
         [&](int round, const std::function<void(bool)> &done) {
             QFile file(target(3, round));
             done(file.open(QIODevice::WriteOnly | QIODevice::Unbuffered) &&
                  file.write(body) == body.size());
         }},
    };
    std::vector<ProbeStep> chained;
    for (const auto &[label, step] : steps)
        chained.push_back(step);

    QThread worker;
    ProbeChain chain(chained, Fetches);
    chain.moveToThread(&worker);
    QSignalSpy chainEnded(&chain, &ProbeChain::finished);
    QObject::connect(&chain, &ProbeChain::finished, &worker, &QThread::quit);
    worker.start();
    QMetaObject::invokeMethod(&chain, &ProbeChain::begin, Qt::QueuedConnection);
    const bool ended = chainEnded.wait(5 * 60 * 1000);
    worker.quit();
    worker.wait();
    if (!ended) {
        result.failure = u"the fetches did not end"_s;
        return result;
    }
    if (!chain.ok()) {
        result.failure = u"a probe fetch failed"_s;
        return result;
    }

    // A blocking report from a thread to this (idle) thread and back.
    std::vector<double> reports;
    QObject receiver;
    ReportSender sender;
    QObject::connect(
        &sender, &ReportSender::report, &receiver, [](quint64, const QString &) {},
        Qt::BlockingQueuedConnection);
    std::unique_ptr<QThread> reporter(QThread::create([&] {
        for (int i = 0; i < Fetches; ++i) {
            const auto start = Clock::now();
            emit sender.report(1, TThreadDownload::ProgressText(3, i + 1, Fetches, false));
            reports.push_back(
                std::chrono::duration<double, std::micro>(Clock::now() - start).count());
        }
    }));
    sender.moveToThread(reporter.get());
    QSignalSpy reporterEnded(reporter.get(), &QThread::finished);
    reporter->start();
    if (!reporterEnded.wait(60 * 1000) && !reporter->isFinished())
        result.failure = u"the reports did not end"_s;
    reporter->wait();
    if (!result.failure.isEmpty())
        return result;

    for (size_t step = 0; step < steps.size(); ++step)
        result.steps.emplace_back(steps[step].first, statsOf(chain.times()[step]));
    result.steps.emplace_back(u"blocking report to an idle GUI thread"_s, statsOf(reports));
    result.ok = true;
    return result;
}

// The figures of one run, at the answer delay it ran with.
void printRun(const RunResult &run, bool perItem)
{
    const int floor = floorMs();
    if (perItem) {
        std::printf("item   wall  floor  over |   gap relay extr  work  save spread | cpu.proc "
                    "cpu.srv cpu.gui\n");
        for (size_t i = 0; i < run.items.size(); ++i) {
            const ItemFigures &f = run.items[i];
            std::printf("%4zu %6.1f %6d %5.1f | %5.1f %5.1f %4.1f %5.1f %5.1f %6.2f | %8.2f "
                        "%7.2f %7.2f\n",
                        i + 1, f.wallMs, floor, f.wallMs - floor, f.gapMs, f.relayMs, f.extractMs,
                        f.workersMs, f.saveMs, f.spreadMs, f.processCpuMs, f.serverCpuMs,
                        f.guiCpuMs);
        }
        std::printf("\n");
    }

    const int delay = AnswerDelayMs;
    printHeader(qPrintable(u"Per item, every answer %1 ms late (ms)"_s.arg(delay)));
    const Stats wall = statsOf(run.items, [](const ItemFigures &f) { return f.wallMs; });
    printRow("wall time", wall);
    std::printf("  %-46s %9d   (%d gap + %d relay + max(%d quota, %d slowest picture))\n", "floor",
                floor, RowGapMs, delay, delay, delay);
    printRow("beyond the floor",
             statsOf(run.items, [floor](const ItemFigures &f) { return f.wallMs - floor; }));
    std::printf("  %-46s %8.1f %%   (goal: at most 10 %%: %s)\n", "median beyond the floor",
                100.0 * (wall.median - floor) / floor,
                wall.median <= 1.1 * floor ? "met" : "NOT met");
    std::printf("  where the time goes (seen from the servers):\n");
    const auto label = [](const char *text, int nominal) {
        return u"  %1 (%2)"_s.arg(QString::fromUtf8(text)).arg(nominal).toUtf8();
    };
    printRow(label("row written -> relay request", RowGapMs).constData(),
             statsOf(run.items, [](const ItemFigures &f) { return f.gapMs; }));
    printRow(label("relay request -> quota request", delay).constData(),
             statsOf(run.items, [](const ItemFigures &f) { return f.relayMs; }));
    printRow(label("quota request -> first picture", 0).constData(),
             statsOf(run.items, [](const ItemFigures &f) { return f.extractMs; }));
    printRow(label("first picture -> last answered", delay).constData(),
             statsOf(run.items, [](const ItemFigures &f) { return f.workersMs; }));
    printRow(label("first picture -> last picture asked", 0).constData(),
             statsOf(run.items, [](const ItemFigures &f) { return f.spreadMs; }));
    printRow(label("last picture answered -> row written", 0).constData(),
             statsOf(run.items, [](const ItemFigures &f) { return f.saveMs; }));
    printRow("CPU, whole process (getrusage)",
             statsOf(run.items, [](const ItemFigures &f) { return f.processCpuMs; }));
    printRow("CPU, server thread",
             statsOf(run.items, [](const ItemFigures &f) { return f.serverCpuMs; }));
    printRow("CPU, process without the server thread", statsOf(run.items, [](const ItemFigures &f) {
                 return f.processCpuMs - f.serverCpuMs;
             }));
    printRow("CPU, GUI thread",
             statsOf(run.items, [](const ItemFigures &f) { return f.guiCpuMs; }));
    std::printf("  whole run: %.1f s for %d items\n\n", run.totalMs / 1000.0, Items);

    std::printf("Memory (MB)                          VmHWM (peak)   VmRSS (now)\n");
    std::printf("  before the run                     %10.1f   %10.1f\n", run.beforeRun.peakMb,
                run.beforeRun.currentMb);
    std::printf("  after %3d items                    %10.1f   %10.1f\n", MemoryCheckpoint,
                run.atCheckpoint.peakMb, run.atCheckpoint.currentMb);
    std::printf("  after %3d items                    %10.1f   %10.1f\n\n", Items, run.atEnd.peakMb,
                run.atEnd.currentMb);
    std::fflush(stdout);
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    if (qEnvironmentVariableIsEmpty("QTWEBENGINE_DISABLE_SANDBOX"))
        qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    QApplication app(argc, argv);
    const QStringList arguments = app.arguments();
    const bool perItem = arguments.contains(u"--per-item"_s);
    if (const qsizetype at = arguments.indexOf(u"--items"_s); at > 0)
        Items = std::clamp(arguments.value(at + 1).toInt(), MemoryCheckpoint + 1, 200);
    std::vector<int> delays{20, 100};
    if (const qsizetype at = arguments.indexOf(u"--delay"_s); at > 0)
        delays = {std::clamp(arguments.value(at + 1).toInt(), 1, 1000)};

    std::printf("Download run: %d rows, each %d item + %d property + %d description pictures "
                "on %d picture hosts\nand a %d KB description, 5.6 format, description "
                "pictures local; row gap %d ms.\n\n",
                Items, ItemPictures, PropertyPictures, DescPictures, PictureHosts,
                DescriptionBytes / 1024, RowGapMs);
    std::fflush(stdout);

    for (const int delay : delays) {
        AnswerDelayMs = delay;
        const RunResult run = downloadRun();
        if (!run.ok) {
            std::fprintf(stderr, "The run failed: %s\n", qPrintable(run.failure));
            return 1;
        }
        printRun(run, perItem);
    }

    const AppendResult append = appendCost();
    const FetchProbe probe = fetchProbe();
    if (!append.ok) {
        std::fprintf(stderr, "The append measurement failed: %s\n", qPrintable(append.failure));
        return 1;
    }
    std::printf("Appending one item line (%.1f KB) with ExportCSV5_5, %d times each (us)\n",
                append.lineKb, AppendRepetitions);
    printHeader("");
    printRow(qPrintable(u"package of %1 line"_s.arg(SmallPackageLines)), append.smallUs);
    printRow(
        qPrintable(
            u"package of %1 lines (%2 MB)"_s.arg(LargePackageLines).arg(append.largeMb, 0, 'f', 0)),
        append.largeUs);
    std::printf("  %-46s %19.2f\n\n", "ratio large / small (median)",
                append.largeUs.median / append.smallUs.median);

    if (!probe.ok) {
        std::fprintf(stderr, "The fetch probe failed: %s\n", qPrintable(probe.failure));
        return 1;
    }
    printHeader("One 6 KB picture as a worker fetches it (us)");
    for (const auto &[label, stats] : probe.steps)
        printRow(qPrintable(label), stats);
    return 0;
}

#include "bench_downloadrun.moc"

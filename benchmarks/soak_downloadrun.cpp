// A soak of the download run: 10 000 checked rows through the main window against loopback
// servers that fail one request in twenty, the way the relay and the picture hosts fail in the
// field. A relay failure ends the run with a message; like a seller, the driver presses
// 开始下载 again (appending to the package) until no row is checked, or until one row has
// failed five times in a row. Then it checks the package line by line against the store and
// the picture folders, and prints the faults injected, the runs, the memory every 1 000 rows
// and the wall time. Exit code 1 when a check fails.
//
// The faults are drawn from a seed (printed; --seed N repeats a soak), per relay request and
// per picture address. The servers run on a thread of their own. Not part of CTest: it takes
// 4 to 10 minutes on two cores, and the removal of the program folder at the end a few more.
// --items N runs fewer rows, --faults N fails N requests in 1 000, --max-minutes M gives up sooner.

#include "download/itempictures.h"
#include "download/packagelayout.h"
#include "download/tthreaddownload.h"
#include "guibase/progresspanel.h"
#include "guibase/prompt.h"
#include "relayharness.h"
#include "runwindow.h"
#include "shell/tfrmfromdownload.h"
#include "sourcelist/sourcelistmodel.h"
#include "storefixture.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QMutex>
#include <QMutexLocker>
#include <QPointer>
#include <QSqlQuery>
#include <QTcpServer>
#include <QTestEventLoop>
#include <QThread>
#include <QTimer>

#include <malloc.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <set>
#include <vector>

using namespace Qt::StringLiterals;

namespace {

// Returns the shared scenario clock in milliseconds. The soak only subtracts two readings, for the
// stand-still test, the give-up test and the wall time, so where the clock starts does not matter.
double nowMs()
{
    return ScenarioNowMs();
}

// Sets how many rows the store holds, how many items the servers answer for, and the size of every
// per-item table. main may change it to a value from 1 to 100 000. That must happen before Servers
// is built, because its constructor sizes its counters from this value.
int Items = 10000;
// Feeds draw() for every fault decision and seeds the generator of the garbage bytes. The same
// Seed and the same Items give the same fault plan and the same garbage.
quint64 Seed = 20261214;
// The watchdog stops the soak once this many minutes have passed since the first press. main keeps
// it at 1 or more.
int MaxMinutes = 60;
// Compared with draw() % 1000. With 50, the draws 0 to 49 fail, which is one in twenty. With 0
// nothing fails, and with 1000 every draw fails.
int FaultPerMille = 50; // --faults 0 tells the run's own memory from the faults'

// Given to the window as its row interval before it is shown.
constexpr int RowGapMs = 5;
// Given to the window as its relay deadline. SlowRelayMs is derived from it.
constexpr int RelayDeadlineMs = 500;
// Given to the window as its picture read time-out. It bounds how long a body that stalls or keeps
// streaming can hold a row.
constexpr int PictureReadTimeoutMs = 500;
// The pause before a failed picture is tried again: short, so the faults do not set the pace.
constexpr int PictureRetryPauseMs = 20;
// 3 × 500 = 1 500 ms. A Slow answer is held three times longer than the deadline the window was
// given.
constexpr int SlowRelayMs = 3 * RelayDeadlineMs;
// The soak stops once the same id fails this many times in a row. A failure of any other id in
// between resets the count to 1.
constexpr int FailuresInARowAllowed = 5;
// A checkpoint is printed every 1 000 rows written. With 10 000 items that gives ten checkpoints,
// after the baseline taken at 0 rows.
constexpr int MemoryEvery = 1000;
// Measured against lastEventMs, which moves on every reported failure and on every row newly seen
// as downloaded.
constexpr int StandStillMs = 60 * 1000; // nothing written, nothing failed: the run is stuck
// The size of the random buffer built once in setUp and served whole for every Garbage fault.
constexpr qint64 GarbageBytes = 5 * 1024 * 1024;
// pictureFaultOf tests (value >> 40) % 10 == 0, so about one huge picture in ten is HugeStreamed
// and the rest are HugeAnnounced.
constexpr int StreamedHugeOneIn = 10; // of the pictures past the cap, these come unannounced

// Per item: 2 item pictures, 1 property picture, 2 description pictures.
constexpr int ItemPictures = 2;
// Together with ItemPictures and DescPictures this gives Slots = 5. Slot numbers index
// pictureBodies() and the per-address table, which holds Items × 5 counters.
constexpr int PropertyPictures = 1;
// Slots 3 and 4. checkEverything looks for these pictures in the description folder by file name.
constexpr int DescPictures = 2;
// Five slots per item. Every per-picture table is laid out as item × Slots + slot.
constexpr int Slots = ItemPictures + PropertyPictures + DescPictures;

// VmHWM, VmRSS and the threads of /proc/self/status; the bytes malloc hands out, which tell
// a leak (they grow) from a heap that only fragments (RSS grows, they stay).
struct Memory
{
    // All megabyte fields are the kB figures of /proc/self/status divided by 1024. The heap figure
    // comes from mallinfo2 instead.
    double peakMb = 0;
    double currentMb = 0;
    // Uses glibc's uordblks (bytes in allocated chunks) plus hblkhd (bytes in mmapped blocks),
    // converted to MB.
    double heapInUseMb = 0;
    double fileMb = 0; // of VmRSS, the pages of mapped files
    // The kernel's thread count for the process.
    int threads = 0;
};

// Scans the status file once, picking out four labelled lines, then reads the malloc counters. If
// the file cannot be opened, every field stays zero, the heap figure included.
Memory memoryNow()
{
    // Fields whose label is absent from the file stay zero.
    Memory memory;
    QFile status(u"/proc/self/status"_s);
    if (!status.open(QIODevice::ReadOnly))
        return memory;
    for (const QByteArray &line : status.readAll().split('\n')) {
        // "VmHWM:" and "VmRSS:" are both six characters, so mid(6) drops the label and the first
        // word is the kB count. For example, "VmRSS:   204800 kB" gives 200.0.
        const auto megabytes = [&line] {
            return line.mid(6).trimmed().split(' ').value(0).toDouble() / 1024.0;
        };
        // "RssFile:" and "Threads:" are eight characters long, which is why the branches below cut
        // at 8.
        if (line.startsWith("VmHWM:"))
            memory.peakMb = megabytes();
        else if (line.startsWith("VmRSS:"))
            memory.currentMb = megabytes();
        else if (line.startsWith("RssFile:"))
            memory.fileMb = line.mid(8).trimmed().split(' ').value(0).toDouble() / 1024.0;
        else if (line.startsWith("Threads:"))
            memory.threads = line.mid(8).trimmed().toInt();
    }
    // Called on every checkpoint and on every rise check, so it runs once per row written.
    const struct mallinfo2 heap = mallinfo2();
    memory.heapInUseMb = double(heap.uordblks + heap.hblkhd) / (1024.0 * 1024.0);
    return memory;
}

// ---- The fault plan ----------------------------------------------------------------------

enum class RelayFault
{
    // Index 0. It is never chosen by the fault branch of relayFaultOf, which adds 1 before
    // choosing.
    None,
    // The handler closes the listeners after taking this request. New connections are refused
    // until reopen() runs before the next press.
    Refused,
    DroppedUnanswered,
    DroppedMidAnswer,
    Slow,
    Status500,
    Garbage,
    CutInTag,
    ErrorAnswer,
    // Not a fault. Its value, 9, sizes ServerCounts' array and bounds relayFaultOf's pick among
    // the eight real kinds, 1 to 8.
    Count
};

enum class PictureFault
{
    None,
    DroppedMidBody,
    HugeAnnounced,
    HugeStreamed,
    RedirectLoop,
    Missing,
    // Its value, 6, sizes the per-address fault counters. Index 0, None, counts the addresses
    // served whole.
    Count
};

// These labels are used as table rows in printFigures and, prefixed with "relay ", as keys of
// peakRises. "?" is returned only for Count or an out-of-range value.
const char *relayFaultName(RelayFault fault)
{
    switch (fault) {
    case RelayFault::None:
        return "none";
    case RelayFault::Refused:
        return "refused (server down until pressed again)";
    case RelayFault::DroppedUnanswered:
        return "connection dropped unanswered";
    case RelayFault::DroppedMidAnswer:
        return "dropped mid-answer";
    case RelayFault::Slow:
        return "slower than the deadline";
    case RelayFault::Status500:
        return "status 500";
    case RelayFault::Garbage:
        return "5 MB garbage";
    case RelayFault::CutInTag:
        return "answer cut in a tag";
    case RelayFault::ErrorAnswer:
        return "error answer";
    case RelayFault::Count:
        break;
    }
    return "?";
}

// Labels for the picture table and for the "row with a picture …" causes of VmHWM rises.
const char *pictureFaultName(PictureFault fault)
{
    switch (fault) {
    case PictureFault::None:
        return "none";
    case PictureFault::DroppedMidBody:
        return "dropped mid-body";
    case PictureFault::HugeAnnounced:
        return "past the cap, announced";
    case PictureFault::HugeStreamed:
        return "past the cap, streamed unannounced";
    case PictureFault::RedirectLoop:
        return "redirect loop";
    case PictureFault::Missing:
        return "missing (404)";
    case PictureFault::Count:
        break;
    }
    return "?";
}

quint64 mix(quint64 value)
{
    // splitmix64's finaliser: every input bit reaches every output bit.
    value += 0x9E3779B97F4A7C15ull;
    value = (value ^ (value >> 30)) * 0xBF58476D1CE4E5B9ull;
    value = (value ^ (value >> 27)) * 0x94D049BB133111EBull;
    return value ^ (value >> 31);
}

// Mixes three coordinates with Seed in nested steps, so changing any one of them changes the whole
// value. The first coordinate names the stream: 1 for relay faults, 2 for picture faults, 3 for
// cut positions. The same item and attempt therefore give unrelated values in each stream. The
// same arguments always give the same value.
quint64 draw(quint64 a, quint64 b, quint64 c)
{
    return mix(Seed ^ mix(a ^ mix(b ^ mix(c))));
}

// One relay request in twenty fails; each attempt of an item draws anew.
RelayFault relayFaultOf(int item, int attempt)
{
    // attempt is the server's count of requests for this item, starting at 1. Each retry of an
    // item is drawn anew, so an item that failed usually passes on a later press.
    const quint64 value = draw(1, quint64(item), quint64(attempt));
    // The value mod 1000 decides whether this request fails at all.
    if (value % 1000 >= quint64(FaultPerMille))
        return RelayFault::None;
    // Bits 20 and up choose the kind, as 1 + x % 8. For example, (value >> 20) % 8 == 5 gives
    // RelayFault(6), Garbage.
    return RelayFault(1 + (value >> 20) % (int(RelayFault::Count) - 1));
}

// One picture address in twenty fails, on every request of it.
PictureFault pictureFaultOf(int item, int slot)
{
    // Keyed by slot rather than attempt, so one address always gets the same fault. This is why a
    // retried row hits the same broken picture again.
    const quint64 value = draw(2, quint64(item), quint64(slot));
    if (value % 1000 >= quint64(FaultPerMille))
        return PictureFault::None;
    // Four kinds with equal weight. Kind 1, past the cap, is split further by bits 40 and up.
    switch ((value >> 20) % 4) {
    case 0:
        return PictureFault::DroppedMidBody;
    case 1:
        return (value >> 40) % StreamedHugeOneIn == 0 ? PictureFault::HugeStreamed
                                                      : PictureFault::HugeAnnounced;
    case 2:
        return PictureFault::RedirectLoop;
    default:
        return PictureFault::Missing;
    }
}

// ---- Items -------------------------------------------------------------------------------

QString itemId(int item)
{
    // Item 0 is "40000001". The ids run on from there without gaps.
    return QString::number(40000001 + item);
}

int itemOfId(const QString &id)
{
    // Any id that is not a number, or that falls outside 0 to Items − 1, gives -1.
    bool ok = false;
    const int item = id.toInt(&ok) - 40000001;
    // With Items = 10000, "40000000" gives -1, and so does "40010001" (item 10000). "40000010"
    // gives 9.
    return ok && item >= 0 && item < Items ? item : -1;
}

// Slots 0-1 item pictures, 2 the property picture, 3-4 description pictures.
QString picturePath(int item, int slot)
{
    // For item 0, slot 1 is "/bao/40000001/i1.jpg", slot 2 is "/bao/40000001/p0.jpg", and slot 4
    // is "/desc/40000001_1.jpg". Each group numbers its pictures from 0.
    if (slot < ItemPictures)
        return u"/bao/%1/i%2.jpg"_s.arg(itemId(item)).arg(slot);
    if (slot < ItemPictures + PropertyPictures)
        return u"/bao/%1/p%2.jpg"_s.arg(itemId(item)).arg(slot - ItemPictures);
    return u"/desc/%1_%2.jpg"_s.arg(itemId(item)).arg(slot - ItemPictures - PropertyPictures);
}

// The host is not the loopback server's. The PictureHostsProxy set up in soak() routes these
// addresses to it.
QString pictureAddress(int item, int slot)
{
    return u"http://img.example"_s + picturePath(item, slot);
}

QByteArray pictureBody(int bytes, char seed)
{
    return PictureBody(bytes, seed);
}

// The good picture of each slot.
const std::array<QByteArray, Slots> &pictureBodies()
{
    // A function-local static, initialised once even when the server thread calls first. Its sizes
    // — 6000, 6100, 3000, 4000 and 4100 bytes — are what checkEverything compares each saved file
    // against.
    static const std::array<QByteArray, Slots> bodies{pictureBody(6000, 0), pictureBody(6100, 1),
                                                      pictureBody(3000, 2), pictureBody(4000, 3),
                                                      pictureBody(4100, 4)};
    return bodies;
}

// The relay's answer for one item: its pictures, one SKU with the property picture, and a
// small escaped description that shows the two description pictures.
QByteArray relayAnswer(int item)
{
    // The id is the only field set directly. The three picture lists are filled below.
    RelayItem answer{.id = itemId(item)};
    for (int slot = 0; slot < Slots; ++slot) {
        // Chooses the list by slot range. Appending in slot order keeps each list's order equal to
        // the slot order within its group.
        QStringList &pictures = slot < ItemPictures                      ? answer.itemPictures
                                : slot < ItemPictures + PropertyPictures ? answer.propertyPictures
                                                                         : answer.descPictures;
        pictures.append(pictureAddress(item, slot));
    }
    return RelayItemAnswer(answer);
}

// The answer cut inside a tag somewhere before the item's end, sent whole as it is.
QByteArray cutInTag(const QByteArray &answer, quint64 value)
{
    // Only a '<' at or before the last "</item>" can be a cut point, so the item is always left
    // incomplete.
    const qsizetype end = answer.lastIndexOf("</item>");
    std::vector<qsizetype> tags;
    for (qsizetype at = answer.indexOf('<'); at >= 0 && at <= end; at = answer.indexOf('<', at + 1))
        tags.push_back(at);
    // The low bits of the draw choose which tag to cut in.
    const qsizetype tag = tags[value % tags.size()];
    // Keeps the '<' plus 0 to 2 more characters. For a tag at 120 with (value >> 32) % 3 == 2, the
    // answer is the first 123 bytes.
    return answer.left(tag + 1 + qsizetype((value >> 32) % 3));
}

// One account for both sides. RunWindowSetup gets it to sign requests, and the relay handler
// checks signatures with its appSecret.
const RelayAccount Account;

// ---- The servers -------------------------------------------------------------------------

struct RelayRequestSeen
{
    // -1 when the request named no known item.
    int item = -1;
    // 0 for requests rejected before an attempt was counted (a bad signature or an unknown item).
    int attempt = 0;
    RelayFault fault = RelayFault::None;
};

struct ServerCounts
{
    // Indexed by RelayFault. Slot 0 counts the relay requests answered with no fault.
    std::array<int, int(RelayFault::Count)> relayFaults{};
    std::array<int, int(PictureFault::Count)> pictureFaults{}; // per address, once
    // Every request that reached the relay handler, including those dropped while refusing and
    // those rejected.
    int relayRequests = 0;
    int badSignatures = 0;
    int unknownItems = 0;
    int pictureRequests = 0;
    // Requests that still reached the handler while the listeners were closed. Each one is dropped
    // without an answer.
    int relayWhileRefusing = 0;
    // Counts only reopen() calls that found the server refusing, not every press.
    int reopened = 0;
};

// The relay, the maker's site and the picture hosts on one loopback server, which is also the
// application's proxy, on a thread of its own. Everything it keeps is sized before the run, so
// the process's memory shows the window's alone.
class Servers
{
public:
    // Both tables start at zero and are never resized, so nothing the server keeps grows with the
    // run. setUp is handed to the ServerThread to configure its server.
    Servers() : m_attempts(std::size_t(Items), 0), m_pictureRequests(std::size_t(Items) * Slots, 0)
    {
        m_thread =
            std::make_unique<ServerThread>([this](TestHttpServer &server) { setUp(server); });
    }

    QString hostAndPort() const { return m_thread->hostAndPort(); }
    quint16 port() const { return m_thread->port(); }
    // The soak's readiness wait polls this until the window has fetched its tips.
    bool tipsSeen() const
    {
        QMutexLocker lock(&m_mutex);
        return m_tipsSeen;
    }
    // onFailure reads this to pair a reported failure with the fault the relay injected on its
    // latest request.
    RelayRequestSeen lastRelay() const
    {
        QMutexLocker lock(&m_mutex);
        return m_lastRelay;
    }
    ServerCounts counts() const
    {
        QMutexLocker lock(&m_mutex);
        return m_counts;
    }
    // Index item × Slots + slot. For example, item 3 slot 4 is entry 19. checkEverything requires
    // 1 here for every good picture of a row written.
    int pictureRequests(int item, int slot) const
    {
        QMutexLocker lock(&m_mutex);
        return m_pictureRequests[std::size_t(item) * Slots + std::size_t(slot)];
    }

    // The server listens again after it refused connections, on the same port.
    void reopen()
    {
        // Runs on the server's thread. It is a no-op unless a Refused fault closed the listeners.
        // Listening again on the same port keeps the address the window was given valid.
        m_thread->run([this](TestHttpServer &server) {
            QMutexLocker lock(&m_mutex);
            if (!m_refusing)
                return;
            for (QTcpServer *listener : server.servers()) {
                // If any listener cannot bind again, the whole process ends, since the soak could
                // not go on.
                if (!listener->listen(QHostAddress::LocalHost, server.port()))
                    qFatal("the loopback server cannot listen again on %d", int(server.port()));
            }
            m_refusing = false;
            ++m_counts.reopened;
        });
    }

private:
    // Stops listening, so that new connections are refused, as by a relay that is down.
    // Called with the mutex held, on the server's thread.
    void refuseConnections()
    {
        // Only closes the listeners. Connections already accepted stay open, which is why relay()
        // still sees some requests while refusing.
        for (QTcpServer *listener : m_server->servers())
            listener->close();
        m_refusing = true;
    }

    void setUp(TestHttpServer &server)
    {
        // Kept so the relay handler can clear the server's request log, and so refuseConnections
        // can reach the listeners.
        m_server = &server;
        // The garbage bytes come from a generator seeded with Seed, so a repeated soak serves the
        // same bytes.
        std::mt19937_64 random(Seed);
        m_garbage.resize(GarbageBytes);
        for (char &byte : m_garbage)
            byte = char(random() & 0xFF);

        ServeMakerSite(server);
        // Sets the flag the soak's readiness wait needs before the first press.
        server.answer(u"/tips/ORVTIPS.asp"_s, [this](const TestHttpServer::Request &) {
            QMutexLocker lock(&m_mutex);
            m_tipsSeen = true;
            TestHttpServer::Response response;
            response.body = "tip";
            response.contentType = "text/plain";
            return response;
        });
        server.answer(RelayPath, [this](const TestHttpServer::Request &request) {
            // The server keeps every request it saw; a soak of thousands must not grow it.
            m_server->clearRequests();
            return relay(request);
        });
        // Registers Items × Slots routes (50 000 for the default) before the run, each bound to
        // its item and slot.
        for (int item = 0; item < Items; ++item) {
            for (int slot = 0; slot < Slots; ++slot)
                server.answer(picturePath(item, slot),
                              [this, item, slot](const TestHttpServer::Request &) {
                                  return picture(item, slot);
                              });
        }
    }

    // The order of checks matters. Refusing comes first, so those requests do not touch the
    // attempt counters. Bad signatures and unknown items follow and are not counted as attempts.
    // Only then is the fault drawn.
    TestHttpServer::Response relay(const TestHttpServer::Request &request)
    {
        TestHttpServer::Response response;
        response.contentType = "text/xml;charset=utf-8";
        const int item = itemOfId(BodyValue(request.body, "num_iid"));
        // The item is parsed from the request before the lock is taken. The lock covers every
        // counter and flag below.
        QMutexLocker lock(&m_mutex);
        ++m_counts.relayRequests;
        if (m_refusing) {
            // A connection made before the server went down.
            ++m_counts.relayWhileRefusing;
            response.drop = true;
            return response;
        }
        // The rejection leaves m_lastRelay set to fault None, so a failure it causes shows up as
        // one not injected.
        if (!SignedCorrectly(request.body, Account.appSecret)) {
            ++m_counts.badSignatures;
            m_lastRelay = {item, 0, RelayFault::None};
            response.body = "<error_response><msg>Invalid signature</msg></error_response>";
            return response;
        }
        if (item < 0) {
            ++m_counts.unknownItems;
            m_lastRelay = {item, 0, RelayFault::None};
            response.body = "<error_response><msg>unknown item</msg></error_response>";
            return response;
        }
        // The first request for an item is attempt 1. Every later request, in any run, draws with
        // the next number.
        const int attempt = ++m_attempts[std::size_t(item)];
        const RelayFault fault = relayFaultOf(item, attempt);
        m_lastRelay = {item, attempt, fault};
        ++m_counts.relayFaults[std::size_t(fault)];
        // Called with the lock held, as refuseConnections requires.
        if (fault == RelayFault::Refused)
            refuseConnections();
        // The lock is released before the answer is built, so building the body, and the garbage
        // copy, happen outside it.
        lock.unlock();

        // The full answer is built for every fault, then cut, replaced or delayed by the case
        // below.
        response.body = relayAnswer(item);
        switch (fault) {
        case RelayFault::None:
        case RelayFault::Count:
            break;
        case RelayFault::Refused:
        case RelayFault::DroppedUnanswered:
            response.drop = true;
            break;
        case RelayFault::DroppedMidAnswer:
            response.chunkSize = 1024;
            // Sends half of the answer in 1024-byte chunks, then drops the connection.
            response.dropAfterBytes = response.body.size() / 2;
            break;
        case RelayFault::Slow:
            response.delayMs = SlowRelayMs;
            break;
        case RelayFault::Status500:
            response.status = 500;
            response.body = "Internal Server Error";
            response.contentType = "text/html";
            break;
        case RelayFault::Garbage:
            // QByteArray is implicitly shared, so each Garbage answer refers to the one buffer
            // built in setUp.
            response.body = m_garbage;
            break;
        case RelayFault::CutInTag:
            // Stream 3 of draw() chooses the cut position, independent of the draw that chose this
            // fault.
            response.body = cutInTag(response.body, draw(3, quint64(item), quint64(attempt)));
            break;
        case RelayFault::ErrorAnswer:
            // A well-formed error answer, unlike Status500 and Garbage. The window gets a readable
            // message.
            response.body = "<?xml version=\"1.0\" encoding=\"utf-8\" ?>\n<error_response><code>"
                            "27</code><msg>Invalid session</msg><sub_code>isv.item-get-service-"
                            "error:ITEM_NOT_FOUND</sub_code><sub_msg>宝贝不存在</sub_msg>"
                            "</error_response>";
            break;
        }
        return response;
    }

    // Draws the fault before locking. The result depends only on item and slot, so every retry of
    // the address meets the same fault.
    TestHttpServer::Response picture(int item, int slot)
    {
        const PictureFault fault = pictureFaultOf(item, slot);
        {
            QMutexLocker lock(&m_mutex);
            ++m_counts.pictureRequests;
            int &seen = m_pictureRequests[std::size_t(item) * Slots + std::size_t(slot)];
            // Counts the fault kind only on the first request to an address, so pictureFaults
            // tallies addresses, not requests.
            if (seen++ == 0)
                ++m_counts.pictureFaults[std::size_t(fault)];
        }
        TestHttpServer::Response response;
        response.contentType = "image/jpeg";
        // The good body of the slot. The cases below replace or cut it.
        response.body = pictureBodies()[std::size_t(slot)];
        switch (fault) {
        case PictureFault::None:
        case PictureFault::Count:
            break;
        case PictureFault::DroppedMidBody:
            response.chunkSize = 1000;
            // Half of the picture in 1000-byte chunks, then the connection is dropped.
            response.dropAfterBytes = response.body.size() / 2;
            break;
        case PictureFault::HugeAnnounced:
            response.body = QByteArray(64 * 1024, 'h');
            response.endless = true;
            // Announces four times the window's picture cap, over a body of repeated 64 KiB
            // blocks.
            response.announcedLength = 4 * TThreadDownload::MaxPictureSize;
            break;
        case PictureFault::HugeStreamed:
            // The same endless body, with no length announced.
            response.body = QByteArray(64 * 1024, 'h');
            response.endless = true;
            break;
        case PictureFault::RedirectLoop:
            response.status = 302;
            response.body.clear();
            // Redirects the address to itself, so following it never ends at a picture.
            response.headers.append({"Location", pictureAddress(item, slot).toLatin1()});
            break;
        case PictureFault::Missing:
            response.status = 404;
            response.body = "not found";
            response.contentType = "text/html";
            break;
        }
        return response;
    }

    TestHttpServer *m_server = nullptr; // on the server's thread only
    QByteArray m_garbage;

    // Guards every field from here down to m_refusing. The handlers and the soak's getters run on
    // different threads.
    mutable QMutex m_mutex;
    // Per-item attempt counts. They survive reopen(), so attempt numbers keep rising across
    // presses.
    std::vector<int> m_attempts;
    std::vector<int> m_pictureRequests;
    RelayRequestSeen m_lastRelay;
    ServerCounts m_counts;
    bool m_tipsSeen = false;
    bool m_refusing = false;
    std::unique_ptr<ServerThread> m_thread; // last: it goes first, before what its handlers use
};

// ---- The seller --------------------------------------------------------------------------

struct FailureSeen
{
    // Empty when no row was current at the failure.
    QString id;
    QString message;
    // The server's latest relay request at the moment the failure was reported.
    RelayRequestSeen relay;
};

struct SoakResult
{
    QString setupFailure;
    QString stopReason; // empty when the soak ended with no row checked
    // Counted from the prompt's onStarted, the first press included.
    int runsStarted = 0;
    // Each row counts once, the first time the list shows it as Downloaded.
    int rowsWritten = 0;
    std::vector<FailureSeen> failures;
    QStringList unexpected;
    // Failures per row id. checkEverything uses it to tell a row left checked after a failure from
    // one left with none reported.
    QHash<QString, int> failuresOfRow;
    std::vector<std::pair<int, Memory>> memory; // rows written -> memory then
    // Each rise of VmHWM, put down to what happened since the row written or the failure
    // before: the relay fault of a failure, the first picture fault of a row written.
    struct Rise
    {
        int times = 0;
        double totalMb = 0;
        double largestMb = 0;
    };
    // Keyed by the cause text. An ordered map, so the printed table is sorted by cause.
    std::map<QString, Rise> peakRises;
    double wallMs = 0;
    QString package;
    QString pictureFolder;
    QString descFolder;
    // After the run, from the store and the list.
    struct Row
    {
        QString id;
        bool downloaded = false;
        bool checkedInStore = false;
        bool checkedInList = false;
        QString remark;
    };
    std::vector<Row> rows;
};

// Seeds the store, brings up the window, drives presses until the run stops or a limit is hit,
// then reads back the list and the store. The window is destroyed before returning.
SoakResult soak(Servers &servers, StoreFixture &store)
{
    SoakResult result;
    // The picture addresses name other hosts: their requests go to the loopback server.
    const PictureHostsProxy proxy(servers.port());

    // A single group holds every row.
    const qint64 group = store.addGroup(u"店铺"_s);
    // All rows go in within one transaction, so they are written together.
    store.db().transaction();
    for (int item = 0; item < Items; ++item)
        store.addRow({.group = group,
                      .numIid = itemId(item),
                      .title = u"纯棉宽松短袖T恤 "_s + itemId(item),
                      .salePrice = 59.0});
    store.db().commit();
    const QString packageFolder = store.filePath(u"out"_s);
    QDir().mkpath(packageFolder);
    // The package is created inside the store's program folder, and its picture folders follow
    // from its path.
    result.package = packageFolder + u"/pkg.csv"_s;
    const PackageFolders folders = PackageFoldersFor(result.package);
    result.pictureFolder = folders.PictureFolder;
    result.descFolder = folders.DescFolder;

    // Routes the window's messages to the callbacks set below. It is uninstalled again on every
    // way out of this function.
    SellerPrompt prompt;
    Prompt::install(&prompt);
    auto window = std::make_unique<TfrmFromDownload>(
        RunWindowSetup(store.db(), store.programFolder(), servers.hostAndPort(), Account));
    // These settings are made before show(), so the first run already uses them.
    window->setRowInterval(RowGapMs);
    window->setRelayDeadline(RelayDeadlineMs);
    window->setPictureReadTimeout(PictureReadTimeoutMs);
    window->setPictureRetryPause(PictureRetryPauseMs);
    window->show();
    SourceListModel *model = window->listModel();
    // QPointer, because the window may delete these timers. A deleted timer counts as done in the
    // wait.
    const QPointer<QTimer> loginTimer = window->findChild<QTimer *>(u"TimerLogin"_s);
    const QPointer<QTimer> tipsTimer = window->findChild<QTimer *>(u"_TimerEncoder"_s);
    // Waits up to a minute for four things: all rows listed, the relay host known, both start-up
    // timers stopped, and the tips fetched. The first press waits on all of them.
    if (!WaitUntil(
            [&] {
                return model->rowCount() == Items && window->relayHostKnown() &&
                       !(loginTimer && loginTimer->isActive()) &&
                       !(tipsTimer && tipsTimer->isActive()) && servers.tipsSeen();
            },
            60000)) {
        result.setupFailure = u"the window did not come up"_s;
        Prompt::install(nullptr);
        return result;
    }
    ChooseRunOptions(*window, result.package, false, true);
    auto *start = RunControl<QAction>(*window, u"_Start"_s);

    QTestEventLoop loop;
    double lastEventMs = nowMs();
    const double startedMs = nowMs();
    // The first reason is kept, and any later stop only leaves the loop again.
    const auto stop = [&](const QString &reason) {
        if (result.stopReason.isEmpty())
            result.stopReason = reason;
        loop.exitLoop();
    };

    // The file-exists dialog: 追加.
    auto fileExists = std::make_unique<FileExistsAnswerer>(u"Button1"_s);

    // Pressing 开始下载 again once the window is idle.
    bool restartDue = false;
    // Polled every 20 ms. The press waits for an idle progress panel, and reopen() comes first so
    // a Refused fault's listeners are back before the new run.
    QTimer restart;
    QObject::connect(&restart, &QTimer::timeout, &loop, [&] {
        if (!restartDue || window->progressPanel()->isBusy())
            return;
        restartDue = false;
        servers.reopen();
        start->trigger();
    });
    restart.start(20);

    prompt.onStarted = [&] {
        ++result.runsStarted;
    };
    // The loop is left when the prompt reports a run finished.
    prompt.onFinished = [&] {
        loop.exitLoop();
    };
    QString lastFailedId;
    int failuresInARow = 0;
    // The baseline for rises, taken before the first press.
    double lastPeakMb = memoryNow().peakMb;
    // Puts each rise of VmHWM down to the given cause and moves the baseline. For example, going
    // from 210.0 to 212.5 MB adds 2.5 to that cause's total.
    const auto notePeak = [&](const QString &cause) {
        const double peakMb = memoryNow().peakMb;
        if (peakMb <= lastPeakMb)
            return;
        SoakResult::Rise &rise = result.peakRises[cause];
        ++rise.times;
        rise.totalMb += peakMb - lastPeakMb;
        rise.largestMb = std::max(rise.largestMb, peakMb - lastPeakMb);
        lastPeakMb = peakMb;
    };
    // Names only the first faulty slot of the row. A row with two broken pictures is counted under
    // the first.
    const auto causeOfRow = [](int item) {
        for (int slot = 0; slot < Slots; ++slot) {
            if (const PictureFault fault = pictureFaultOf(item, slot); fault != PictureFault::None)
                return u"row with a picture "_s + QString::fromLatin1(pictureFaultName(fault));
        }
        return u"row without a fault"_s;
    };

    prompt.onFailure = [&](const QString &message) {
        lastEventMs = nowMs();
        // The window's current row. When it is negative, the failure is filed under an empty id.
        const int row = window->GetURLIndex();
        const QString id = row >= 0 ? model->row(row).numIid : QString();
        result.failures.push_back({id, message, servers.lastRelay()});
        notePeak(u"relay "_s +
                 QString::fromLatin1(relayFaultName(result.failures.back().relay.fault)));
        ++result.failuresOfRow[id];
        // For the failing ids A, A, B, B, B, B, B, the count goes 1, 2, 1, 2, 3, 4, 5, and the
        // soak stops at the fifth B.
        failuresInARow = id == lastFailedId ? failuresInARow + 1 : 1;
        lastFailedId = id;
        if (failuresInARow >= FailuresInARowAllowed)
            stop(u"row %1 failed %2 times in a row"_s.arg(id).arg(failuresInARow));
        else
            restartDue = true;
    };
    prompt.onUnexpected = [&](const QString &caption, const QString &text) {
        result.unexpected.append(caption + u": "_s + text);
        stop(u"an unexpected message: "_s + caption + u": "_s + text);
    };

    // Records memory against the rows written so far and prints a progress line.
    const auto checkpoint = [&] {
        const Memory memory = memoryNow();
        result.memory.emplace_back(result.rowsWritten, memory);
        std::printf("  [%6.1f s] %5d rows written, %4d runs, %4zu failures; VmRSS %.1f MB, VmHWM "
                    "%.1f MB, heap in use %.1f MB, %d threads\n",
                    (nowMs() - startedMs) / 1000.0, result.rowsWritten, result.runsStarted,
                    result.failures.size(), memory.currentMb, memory.peakMb, memory.heapInUseMb,
                    memory.threads);
        std::fflush(stdout);
    };
    // Rows already counted. A later dataChanged on the same row is ignored.
    std::vector<bool> written(std::size_t(Items), false);
    // dataChanged covers a range. Each row in it that is newly Downloaded is counted, timed and
    // given its cause once.
    QObject::connect(model, &QAbstractItemModel::dataChanged, &loop,
                     [&](const QModelIndex &from, const QModelIndex &to) {
                         for (int row = from.row(); row <= to.row(); ++row) {
                             if (row < 0 || row >= Items || written[std::size_t(row)] ||
                                 model->row(row).status != SourceRow::Downloaded)
                                 continue;
                             written[std::size_t(row)] = true;
                             ++result.rowsWritten;
                             lastEventMs = nowMs();
                             notePeak(causeOfRow(itemOfId(model->row(row).numIid)));
                             if (result.rowsWritten % MemoryEvery == 0)
                                 checkpoint();
                         }
                     });

    // Checks once a second. The stand-still test runs before the time limit, so it wins when both
    // hold.
    QTimer watchdog;
    QObject::connect(&watchdog, &QTimer::timeout, &loop, [&] {
        if (nowMs() - lastEventMs > StandStillMs)
            stop(u"nothing happened for %1 s (busy: %2, row %3)"_s.arg(StandStillMs / 1000)
                     .arg(window->progressPanel()->isBusy())
                     .arg(window->GetURLIndex()));
        else if (nowMs() - startedMs > MaxMinutes * 60000.0)
            stop(u"gave up after %1 minutes"_s.arg(MaxMinutes));
    });
    watchdog.start(1000);

    // The checkpoint at 0 rows, which the memory check compares the last one against.
    result.memory.emplace_back(0, memoryNow());
    start->trigger();
    // The watchdog ends the soak long before this.
    loop.enterLoopMSecs(std::numeric_limits<int>::max());
    result.wallMs = nowMs() - startedMs;
    // The file-exists answerer is released first, so nothing answers dialogs after the loop.
    fileExists.reset();
    restart.stop();
    watchdog.stop();

    // A run that was still going when the soak stopped is cancelled before the list and the store
    // are read.
    if (window->progressPanel()->isBusy())
        window->progressPanel()->_CancelClick();
    Prompt::install(nullptr);

    for (int row = 0; row < model->rowCount(); ++row) {
        const SourceRow &source = model->row(row);
        // Only the list's check mark is known at this point. The store's fields are filled below.
        result.rows.push_back({source.numIid, false, false, source.checked, {}});
    }
    // Maps each id to its position, so each store row finds its list row in one lookup.
    QHash<QString, std::size_t> rowOfId;
    for (std::size_t i = 0; i < result.rows.size(); ++i)
        rowOfId.insert(result.rows[i].id, i);
    QSqlQuery query(store.db());
    // ifnull turns a missing remark into an empty one, so the remark check below sees text.
    if (!query.exec(u"select num_iid, IsDownload, bcheck, ifnull(remark, '') from TB_URL"_s))
        result.setupFailure = u"the store cannot be read back"_s;
    while (query.next()) {
        const auto at = rowOfId.constFind(query.value(0).toString());
        // A store row the list does not show is recorded as a failure of the soak itself, and the
        // loop goes on.
        if (at == rowOfId.constEnd()) {
            result.setupFailure = u"the store holds a row the list does not show"_s;
            continue;
        }
        SoakResult::Row &row = result.rows[*at];
        row.downloaded = query.value(1).toInt() == 1;
        row.checkedInStore = query.value(2).toInt() == 1;
        row.remark = query.value(3).toString();
    }

    // The window goes before the store, which main still owns.
    window.reset();
    return result;
}

// ---- The checks --------------------------------------------------------------------------

struct Checks
{
    int failed = 0;
    // Prints every check, passed or not. Only failures add to the count that becomes the exit
    // code.
    void check(bool ok, const QString &what, const QString &detail = {})
    {
        if (!ok)
            ++failed;
        std::printf("  %-4s %s%s\n", ok ? "ok" : "FAIL", qPrintable(what),
                    detail.isEmpty() ? "" : qPrintable(u"  ("_s + detail + u")"_s));
    }
};

// For example, with ten entries and count 8, it shows eight of them followed by ", ... (10 in
// all)".
QString firstFew(const QStringList &list, int count = 8)
{
    QString text = list.mid(0, count).join(u", "_s);
    if (list.size() > count)
        text += u", ... (%1 in all)"_s.arg(list.size());
    return text;
}

// The package line by line: UTF-16LE with its mark, three header lines, then item lines of
// exactly the 5.5 columns. Returns how often each num_id occurs.
QHash<QString, int> checkPackage(Checks &checks, const QString &file, const std::set<QString> &ids)
{
    // Only ids from the rows' set are counted. Anything else is listed as strange.
    QHash<QString, int> seen;
    QFile package(file);
    if (!package.open(QIODevice::ReadOnly)) {
        checks.check(false, u"the package can be read"_s, file);
        return seen;
    }
    const QByteArray bytes = package.readAll();
    // 0xFF 0xFE is the little-endian byte order mark.
    checks.check(bytes.startsWith("\xFF\xFE"), u"the package starts with the UTF-16LE mark"_s);
    checks.check(bytes.size() % 2 == 0, u"the package is whole UTF-16 code units"_s,
                 QString::number(bytes.size()));
    // Skips the two mark bytes and reads (size − 2) / 2 code units.
    const QString text = QString::fromUtf16(
        reinterpret_cast<const char16_t *>(bytes.constData() + 2), (bytes.size() - 2) / 2);
    const QStringList lines = text.split(u"\r\n"_s);
    const QStringList header = PackageHeader(PackageFormat::V55).split(u"\r\n"_s);
    // The first three lines must equal, line by line, the header the program writes for this
    // format.
    checks.check(lines.size() >= 3 && lines.mid(0, 3) == header,
                 u"the package opens with the three header lines of the 5.5 format"_s);

    // Each item line must split on tabs into exactly this many cells.
    const qsizetype columns = PackageColumns(PackageFormat::V55).size();
    const int idColumn = int(PackageColumns(PackageFormat::V55).indexOf(PackageColumn::NumId));
    QStringList badLines;
    QStringList strangeIds;
    for (qsizetype i = 3; i < lines.size(); ++i) {
        const QStringList cells = lines.at(i).split(u'\t');
        if (cells.size() != columns) {
            badLines.append(u"line %1: %2 cells"_s.arg(i + 1).arg(cells.size()));
            continue;
        }
        const QString cell = cells.at(idColumn);
        // Removes one pair of surrounding double quotes, so "40000001" in quotes and 40000001 bare
        // both match the id.
        const QString id = cell.size() >= 2 && cell.startsWith(u'"') && cell.endsWith(u'"')
                               ? cell.mid(1, cell.size() - 2)
                               : cell;
        if (ids.count(id) == 0)
            strangeIds.append(u"line %1: %2"_s.arg(i + 1).arg(cell));
        else
            ++seen[id];
    }
    // Everything after the three header lines counts as an item line.
    std::printf("  ..   %lld item lines in the package (%.1f MB)\n",
                static_cast<long long>(qMax<qsizetype>(0, lines.size() - 3)),
                double(bytes.size()) / (1024.0 * 1024.0));
    checks.check(badLines.isEmpty(),
                 u"every item line has exactly the %1 columns of the 5.5 format"_s.arg(columns),
                 firstFew(badLines));
    checks.check(strangeIds.isEmpty(), u"every item line's num_id is one of the rows' ids"_s,
                 firstFew(strangeIds));
    return seen;
}

// Compares the package, the store, the list, the picture folders and the server's counters.
// Returns the number of failed checks.
int checkEverything(const SoakResult &result, const Servers &servers)
{
    Checks checks;
    std::printf("\nChecks\n");
    std::set<QString> ids;
    for (int item = 0; item < Items; ++item)
        ids.insert(itemId(item));
    const QHash<QString, int> lines = checkPackage(checks, result.package, ids);

    // Every row: written once and marked downloaded, or left checked with a failure reported.
    QStringList notWrittenButMarked;
    QStringList writtenButNotMarked;
    QStringList twice;
    QStringList moreThanTwice;
    QStringList markedStillChecked;
    QStringList leftWithoutFailure;
    QStringList listDisagrees;
    QStringList leftChecked;
    QStringList badRemark;
    int downloaded = 0;
    for (const SoakResult::Row &row : result.rows) {
        // 0 for an id with no line in the package.
        const int count = lines.value(row.id);
        if (row.checkedInList != row.checkedInStore)
            listDisagrees.append(row.id);
        // A row marked downloaded must have exactly one line, be unchecked and carry a "完成-"
        // remark. Any other row must have no line, and if it is left checked, it must have had a
        // failure reported.
        if (row.downloaded) {
            ++downloaded;
            if (count == 0)
                notWrittenButMarked.append(row.id);
            else if (count == 2)
                twice.append(row.id);
            else if (count > 2)
                moreThanTwice.append(row.id);
            if (row.checkedInStore)
                markedStillChecked.append(row.id);
            if (!row.remark.startsWith(u"完成-"_s))
                badRemark.append(row.id + u": "_s + row.remark);
        } else {
            if (count > 0)
                writtenButNotMarked.append(row.id);
            if (row.checkedInStore) {
                leftChecked.append(row.id);
                if (!result.failuresOfRow.contains(row.id))
                    leftWithoutFailure.append(row.id);
            }
        }
    }
    std::printf("  ..   %d rows marked downloaded, %lld left checked\n", downloaded,
                static_cast<long long>(leftChecked.size()));
    checks.check(static_cast<int>(result.rows.size()) == Items,
                 u"the list shows all %1 rows"_s.arg(Items), QString::number(result.rows.size()));
    checks.check(notWrittenButMarked.isEmpty(),
                 u"every row marked downloaded has its line in the package"_s,
                 firstFew(notWrittenButMarked));
    checks.check(twice.isEmpty() && moreThanTwice.isEmpty(),
                 u"every downloaded row's line is in the package once"_s,
                 firstFew(twice + moreThanTwice));
    checks.check(writtenButNotMarked.isEmpty(),
                 u"every line in the package belongs to a row marked downloaded"_s,
                 firstFew(writtenButNotMarked));
    checks.check(markedStillChecked.isEmpty(), u"no row marked downloaded is still checked"_s,
                 firstFew(markedStillChecked));
    checks.check(badRemark.isEmpty(), u"every row marked downloaded has its 完成- remark"_s,
                 firstFew(badRemark, 4));
    checks.check(leftWithoutFailure.isEmpty(), u"every row left checked had its failure reported"_s,
                 firstFew(leftWithoutFailure));
    checks.check(listDisagrees.isEmpty(), u"the list's check marks are the store's"_s,
                 firstFew(listDisagrees));
    if (!leftChecked.isEmpty())
        std::printf("  ..   rows left checked: %s\n", qPrintable(firstFew(leftChecked)));

    // Pictures of the rows written: the good ones whole in their folder, the broken ones
    // absent, and nothing half-written beside them.
    QStringList lostGood;
    QStringList wrongSize;
    QStringList brokenPresent;
    QStringList fetchedAgain;
    for (const SoakResult::Row &row : result.rows) {
        if (!row.downloaded)
            continue;
        const int item = itemOfId(row.id);
        for (int slot = 0; slot < Slots; ++slot) {
            const QString address = pictureAddress(item, slot);
            // Item and property pictures are placed with PictureFilePath. Description pictures go
            // in the description folder under the file name of their address.
            const QString file = slot < ItemPictures + PropertyPictures
                                     ? PictureFilePath(result.pictureFolder, address)
                                     : result.descFolder + u'/' + QFileInfo(address).fileName();
            const QFileInfo info(file);
            const PictureFault fault = pictureFaultOf(item, slot);
            if (fault == PictureFault::None) {
                if (!info.exists())
                    lostGood.append(address);
                else if (info.size() != pictureBodies()[std::size_t(slot)].size())
                    wrongSize.append(address);
                // Good pictures must be fetched once across all runs, so a retried row must not
                // fetch them again.
                if (servers.pictureRequests(item, slot) != 1)
                    fetchedAgain.append(
                        u"%1 x%2"_s.arg(address).arg(servers.pictureRequests(item, slot)));
            } else if (info.exists()) {
                brokenPresent.append(address + u" ("_s +
                                     QString::fromLatin1(pictureFaultName(fault)) + u')');
            }
        }
    }
    QStringList leftovers;
    // Anything in the picture folder not ending in .tbi, or in the description folder not ending
    // in .jpg, counts as a leftover. Hidden files are included.
    for (const auto &[folder, suffix] :
         {std::pair{result.pictureFolder, u".tbi"_s}, std::pair{result.descFolder, u".jpg"_s}}) {
        for (const QString &name : QDir(folder).entryList(QDir::Files | QDir::Hidden)) {
            if (!name.endsWith(suffix))
                leftovers.append(name);
        }
    }
    checks.check(lostGood.isEmpty(),
                 u"every picture served whole is in its folder (rows written)"_s,
                 firstFew(lostGood));
    checks.check(wrongSize.isEmpty(), u"every picture in its folder has its full size"_s,
                 firstFew(wrongSize));
    checks.check(brokenPresent.isEmpty(), u"no broken picture is in a folder"_s,
                 firstFew(brokenPresent));
    checks.check(leftovers.isEmpty(), u"no temporary picture file is left behind"_s,
                 firstFew(leftovers));
    checks.check(fetchedAgain.isEmpty(), u"every good picture was requested once"_s,
                 firstFew(fetchedAgain));

    // The relay: signed requests only, and every failure the run reported was one injected.
    const ServerCounts counts = servers.counts();
    // An unknown item means the window asked about an id the store does not hold.
    checks.check(counts.badSignatures == 0 && counts.unknownItems == 0,
                 u"every relay request was signed and named a row's item"_s,
                 u"%1 unsigned, %2 unknown"_s.arg(counts.badSignatures).arg(counts.unknownItems));
    QStringList unexplained;
    for (const FailureSeen &failure : result.failures) {
        // None means the relay's latest request was served without a fault, so the window failed
        // on its own.
        if (failure.relay.fault == RelayFault::None)
            unexplained.append(failure.id + u": "_s +
                               QString(failure.message).replace(u"\r\n"_s, u" "_s));
    }
    checks.check(unexplained.isEmpty(), u"every failure reported followed a relay fault injected"_s,
                 firstFew(unexplained, 4));
    // Flat memory: from the first checkpoint to the last, the memory in use may not grow by
    // half again (and a few MB for the list's own rows).
    if (result.memory.size() >= 2) {
        // The memory may grow by half plus 16 MB. For example, 100 MB at the first checkpoint
        // allows up to 166 MB at the last.
        const Memory &first = result.memory.front().second;
        const Memory &last = result.memory.back().second;
        checks.check(last.currentMb <= first.currentMb * 1.5 + 16 &&
                         last.heapInUseMb <= first.heapInUseMb * 1.5 + 16,
                     u"memory stays flat"_s,
                     u"VmRSS %1 -> %2 MB, heap in use %3 -> %4 MB"_s.arg(first.currentMb)
                         .arg(last.currentMb)
                         .arg(first.heapInUseMb)
                         .arg(last.heapInUseMb));
    }
    checks.check(result.unexpected.isEmpty(), u"no other message was shown"_s,
                 firstFew(result.unexpected, 4));
    checks.check(result.setupFailure.isEmpty(), u"the soak ran"_s, result.setupFailure);
    // Passes only when the soak ended without a stop reason.
    checks.check(result.stopReason.isEmpty(), u"the soak ended with no row checked"_s,
                 result.stopReason);
    return checks.failed;
}

// Prints the counts injected next to the counts reported, the picture faults per address, the
// runs, the memory at each checkpoint, the VmHWM rises and the wall time.
void printFigures(const SoakResult &result, const Servers &servers)
{
    const ServerCounts counts = servers.counts();
    std::printf("\nRelay: %d requests\n", counts.relayRequests);
    // Keyed by fault kind, with the first message kept in one line.
    std::map<RelayFault, std::pair<int, QString>> reported; // fault -> count, first message
    for (const FailureSeen &failure : result.failures) {
        auto &[count, message] = reported[failure.relay.fault];
        if (count++ == 0)
            message = QString(failure.message).replace(u"\r\n"_s, u" "_s);
    }
    std::printf("  %-42s %8s %9s   %s\n", "fault", "injected", "reported", "message (first)");
    int injectedTotal = 0;
    // Starts at 1, leaving out None. Failures paired with None are printed on their own line
    // below.
    for (int kind = 1; kind < int(RelayFault::Count); ++kind) {
        const RelayFault fault = RelayFault(kind);
        const auto found = reported.find(fault);
        const int count = found == reported.end() ? 0 : found->second.first;
        injectedTotal += counts.relayFaults[std::size_t(kind)];
        std::printf("  %-42s %8d %9d   %s\n", relayFaultName(fault),
                    counts.relayFaults[std::size_t(kind)], count,
                    found == reported.end() ? "" : qPrintable(found->second.second));
    }
    if (const auto none = reported.find(RelayFault::None); none != reported.end())
        std::printf("  %-42s %8s %9d   %s\n", "(no fault injected)", "-", none->second.first,
                    qPrintable(none->second.second));
    // The injected total covers kinds 1 to 8 only. The reported total counts every failure,
    // including those paired with None.
    std::printf("  %-42s %8d %9zu\n", "all", injectedTotal, result.failures.size());

    std::printf("  (relay requests dropped while the server was down: %d; up again %d times)\n",
                counts.relayWhileRefusing, counts.reopened);

    std::printf("\nPictures: %d requests\n", counts.pictureRequests);
    std::printf("  %-42s %8s\n", "fault (per address)", "injected");
    for (int kind = 1; kind < int(PictureFault::Count); ++kind)
        std::printf("  %-42s %8d\n", pictureFaultName(PictureFault(kind)),
                    counts.pictureFaults[std::size_t(kind)]);
    // Addresses served whole, counted once each.
    std::printf("  %-42s %8d\n", "none", counts.pictureFaults[0]);

    int mostFailures = 0;
    for (const int count : result.failuresOfRow)
        mostFailures = qMax(mostFailures, count);
    std::printf("\nRuns started: %d; failures reported: %zu on %lld rows (at most %d on one row); "
                "rows written: %d\n",
                result.runsStarted, result.failures.size(),
                static_cast<long long>(result.failuresOfRow.size()), mostFailures,
                result.rowsWritten);

    std::printf("\nMemory (MB)          VmRSS     VmHWM  heap in use  RssFile  threads\n");
    const auto printMemory = [](const QString &label, const Memory &memory) {
        std::printf("  %-14s %9.1f %9.1f %12.1f %8.1f %8d\n", qPrintable(label), memory.currentMb,
                    memory.peakMb, memory.heapInUseMb, memory.fileMb, memory.threads);
    };
    for (const auto &[rows, memory] : result.memory)
        printMemory(u"%1 rows"_s.arg(rows, 5), memory);
    // Taken now, after the window is gone.
    printMemory(u"at the end"_s, memoryNow());
    // Memory the heap holds free goes back to the system here: what stays is in use.
    malloc_trim(0);
    // The figures after the trim show what the process still holds.
    printMemory(u"+ malloc_trim"_s, memoryNow());
    std::printf("\nVmHWM rises (MB) by what came before them   times     total   largest\n");
    for (const auto &[cause, rise] : result.peakRises)
        std::printf("  %-42s %6d %9.1f %9.1f\n", qPrintable(cause), rise.times, rise.totalMb,
                    rise.largestMb);
    // With no rows written, 0.0 is printed instead of dividing by zero.
    std::printf("\nWall time: %.1f s (%.1f ms a row written)\n", result.wallMs / 1000.0,
                result.rowsWritten > 0 ? result.wallMs / result.rowsWritten : 0.0);
}

} // namespace

// Applies the command-line options, builds the servers and the store, runs the soak, prints the
// figures, runs the checks and keeps a copy of the package. Exits with 1 when any check fails.
int main(int argc, char **argv)
{
    // Runs without a display unless the caller chose a platform.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // Set only when unset, so a caller's own choice stands.
    if (qEnvironmentVariableIsEmpty("QTWEBENGINE_DISABLE_SANDBOX"))
        qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    QApplication app(argc, argv);
    const QStringList arguments = app.arguments();
    // at > 0 skips the program name at index 0. A missing value reads as 0 and is clamped to 1.
    if (const qsizetype at = arguments.indexOf(u"--items"_s); at > 0)
        Items = std::clamp(arguments.value(at + 1).toInt(), 1, 100000);
    // A missing or non-numeric value gives seed 0.
    if (const qsizetype at = arguments.indexOf(u"--seed"_s); at > 0)
        Seed = arguments.value(at + 1).toULongLong();
    if (const qsizetype at = arguments.indexOf(u"--faults"_s); at > 0)
        FaultPerMille = std::clamp(arguments.value(at + 1).toInt(), 0, 1000);
    if (const qsizetype at = arguments.indexOf(u"--max-minutes"_s); at > 0)
        MaxMinutes = std::max(1, arguments.value(at + 1).toInt());

    std::printf("Soak of the download run: %d rows, seed %llu (--seed %llu repeats it).\n"
                "Each row %d item + %d property + %d description pictures, 5.5 format, "
                "description pictures local.\n"
                "%d in 1000 relay requests and picture addresses fail; row gap %d ms, relay "
                "deadline %d ms, picture read time-out %d ms.\n\n",
                Items, static_cast<unsigned long long>(Seed), static_cast<unsigned long long>(Seed),
                ItemPictures, PropertyPictures, DescPictures, FaultPerMille, RowGapMs,
                RelayDeadlineMs, PictureReadTimeoutMs);
    std::fflush(stdout);

    // Built after the options are read, because its tables are sized from Items.
    Servers servers;
    StoreFixture store(u"soakrun"_s);
    const SoakResult result = soak(servers, store);
    printFigures(result, servers);
    // The checks run after the figures are printed. Both read the same server counters.
    const int failed = checkEverything(result, servers);
    // The program folder goes with the store; the package stays for a look.
    const QString kept = QDir::temp().filePath(u"soak_downloadrun_pkg.csv"_s);
    // QFile::copy does not overwrite, so any copy from a previous soak is removed first.
    QFile::remove(kept);
    if (QFile::copy(result.package, kept))
        std::printf("\nThe package is kept as %s\n", qPrintable(kept));
    std::printf("\n%s\n", failed == 0 ? "All checks passed." : "Some checks FAILED.");
    std::fflush(stdout);
    // Exits with 1 if any check failed, otherwise 0.
    return failed == 0 ? 0 : 1;
}

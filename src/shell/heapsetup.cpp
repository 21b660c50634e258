#include "heapsetup.h"

#include <QtGlobal>

#if defined(Q_OS_LINUX) && defined(__GLIBC__)
#include <QByteArray>
#include <QFile>
#include <QList>

#include <malloc.h>
#include <sys/mman.h>

void PrepareHeap()
{
    constexpr int Pad = 64 << 20;
    mallopt(M_TRIM_THRESHOLD, 2 * Pad);
    mallopt(M_TOP_PAD, Pad);
    // Grows the heap by a block and the pad (kept from being optimised away); large blocks go
    // on being mapped on their own and given back when freed.
    mallopt(M_MMAP_THRESHOLD, 32 << 20);
    void *volatile block = malloc(16 << 20);
    free(block);
    mallopt(M_MMAP_THRESHOLD, 128 << 10);
    QFile maps(QStringLiteral("/proc/self/maps"));
    if (!maps.open(QIODevice::ReadOnly))
        return;
    for (const QByteArray &line : maps.readAll().split('\n')) {
        if (!line.endsWith("[heap]"))
            continue;
        const QList<QByteArray> range = line.left(line.indexOf(' ')).split('-');
        const quintptr start = range.value(0).toULongLong(nullptr, 16);
        const quintptr end = range.value(1).toULongLong(nullptr, 16);
        if (start && end > start)
            madvise(reinterpret_cast<void *>(start), end - start, MADV_HUGEPAGE);
    }
}
#else
void PrepareHeap() {}
#endif

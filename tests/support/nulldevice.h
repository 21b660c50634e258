#pragma once

#include <QFile>
#include <QTest>

#include <sys/stat.h>
#include <sys/sysmacros.h>

// Makes `linkPath` a link to a null device of the test's own at `nodePath`, never to the
// system's: a faulty writer that renames over its target must not replace /dev/null. Making a
// device needs root; without it the test is skipped.
#define LinkToANullDevice(nodePath, linkPath)                                                      \
    do {                                                                                           \
        if (::mknod(QFile::encodeName(nodePath).constData(), S_IFCHR | 0666, ::makedev(1, 3)) !=   \
            0)                                                                                     \
            QSKIP("making a device needs root");                                                   \
        QVERIFY(QFile::link(nodePath, linkPath));                                                  \
    } while (false)

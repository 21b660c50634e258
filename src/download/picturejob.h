#pragma once

#include <QStringList>

// The pictures one download worker fetches: the address and the target file of the same index.
struct PictureJob
{
    QStringList UrlList;
    QStringList FileList;

    void add(const QString &url, const QString &file)
    {
        UrlList.append(url);
        FileList.append(file);
    }
};

#pragma once

#include "demodata.h"

#include <QByteArray>

// The picture's file: a tile of its colour with its label large in the middle and its caption
// underneath, as PNG or JPEG after the suffix of its path. Needs a QGuiApplication (fonts).
QByteArray DrawDemoPicture(const DemoPicture &picture);

// "image/png" or "image/jpeg", after the suffix of the path.
QByteArray DemoPictureContentType(const QString &path);

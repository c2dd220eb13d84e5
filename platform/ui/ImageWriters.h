#pragma once
// Writers for the three file formats a capture is saved in. Each replaces the file in one
// step (AtomicFile.h): a failed save throws EInOutError, leaves no partial file and keeps
// an existing one. An image without pixels throws std::invalid_argument.

#include "platform/ui/AtomicFile.h"

#include <QImage>
#include <QString>

void SaveBitmapFile(const QImage& image, const QString& path);
void SaveJpegFile(const QImage& image, const QString& path, int quality = 90);
void SavePngFile(const QImage& image, const QString& path);

/*
 * Encodes the image completely in memory before WriteFileReplacing is called, so an encoder that
 * throws does so before the path is touched.
 */
#include "platform/ui/ImageWriters.h"

#include "platform/ui/AtomicFile.h"
#include "platform/ui/ImageEncoders.h"

void SaveBitmapFile(const QImage& image, const QString& path) {
    WriteFileReplacing(path, EncodeBitmap(image));
}

void SaveJpegFile(const QImage& image, const QString& path, int quality) {
    WriteFileReplacing(path, EncodeJpeg(image, quality));
}

void SavePngFile(const QImage& image, const QString& path) {
    WithEncodedPng(image,
                   [&](const char* data, size_t size) { WriteFileReplacing(path, data, size); });
}

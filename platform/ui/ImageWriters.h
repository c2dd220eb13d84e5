#pragma once
// Writers for the three file formats a capture is saved in, and the encoders the clipboard
// shares with them. A save goes to a temporary file in the target folder that is renamed
// over the target: a failed save leaves no partial file and keeps an existing one.

#include "platform/ui/SysUtils.h"

#include <QByteArray>
#include <QImage>
#include <QString>

// A file could not be written. The message names the file and carries the system's own
// error text; ErrorCode is the errno value (0 when the failure was not the system's).
class EInOutError : public Exception {
public:
    EInOutError(const QString& message, int errorCode) : Exception(message), FCode(errorCode) {}
    int ErrorCode() const { return FCode; }

private:
    int FCode;
};

// Encoders. Each throws std::invalid_argument for an image without pixels, so an empty
// region never produces a file or clipboard data.

// A Windows bitmap file in the image's own pixel format: 32 bits per pixel, bottom-up,
// uncompressed. The fourth byte of each pixel is the image's own (0xFF for a snapshot).
QByteArray EncodeBitmap(const QImage& image);
// The same bitmap file written into memory the caller provides: BitmapFileSize bytes.
size_t BitmapFileSize(const QImage& image);
void EncodeBitmapTo(const QImage& image, char* out);
// PNG, 8 bits per channel: RGB, or RGBA when the image has pixels that are not opaque.
QByteArray EncodePng(const QImage& image);
// Baseline colour JPEG (not progressive).
QByteArray EncodeJpeg(const QImage& image, int quality = 90);

// Replaces the file at path with data, or throws EInOutError and leaves it as it was.
void WriteFileReplacing(const QString& path, const QByteArray& data);

void SaveBitmapFile(const QImage& image, const QString& path);
void SaveJpegFile(const QImage& image, const QString& path, int quality = 90);
void SavePngFile(const QImage& image, const QString& path);

// A JPEG picture: takes the pixels of a bitmap and writes them with the class defaults,
// quality 90, colour, baseline.
class TJPEGImage {
public:
    void Assign(const QImage& image) { FImage = image; }
    void SaveToFile(const QString& fileName) const {
        SaveJpegFile(FImage, fileName, CompressionQuality);
    }

    int CompressionQuality = 90;

private:
    QImage FImage;
};

#pragma once
// Encoders for the formats a capture is saved in and put on the clipboard. Each throws
// std::invalid_argument for an image without pixels, so an empty region never produces a
// file or clipboard data.

#include "platform/ui/PixelEncoders.h"

#include <QByteArray>
#include <QImage>
#include <cstddef>
#include <functional>

// The image as 32-bit pixels whose bytes are B, G, R, A in memory (Format_RGB32 or
// Format_ARGB32): straight alpha where the image has an alpha channel, 0xFF in the fourth
// byte otherwise. No copy when the image is one of those already.
QImage As32Bit(const QImage& image);
// Such an image's pixels as the encoders without Qt read them.
TPixelRows RowsOf(const QImage& pixels);

// A Windows bitmap file in the image's own pixel format: 32 bits per pixel, bottom-up,
// uncompressed. The fourth byte of each pixel is the image's own (0xFF for a snapshot).
QByteArray EncodeBitmap(const QImage& image);
// The same bitmap file written into memory the caller provides: BitmapFileSize bytes.
size_t BitmapFileSize(const QImage& image);
void EncodeBitmapTo(const QImage& image, char* out);
// PNG, 8 bits per channel: RGB, or RGBA when the image has pixels that are not opaque.
QByteArray EncodePng(const QImage& image);
// The same PNG file handed to use in the memory it was encoded in, so that a save writes it
// without a copy.
void WithEncodedPng(const QImage& image, const std::function<void(const char*, size_t)>& use);
// Baseline colour JPEG (not progressive).
QByteArray EncodeJpeg(const QImage& image, int quality = 90);

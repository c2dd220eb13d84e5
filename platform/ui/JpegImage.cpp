/*
 * Saves the assigned pixels through SaveJpegFile at the current CompressionQuality.
 */
#include "platform/ui/JpegImage.h"

#include "platform/ui/ImageWriters.h"

void TJPEGImage::SaveToFile(const QString& fileName) const {
    SaveJpegFile(FImage, fileName, CompressionQuality);
}

#pragma once
// A JPEG picture: takes the pixels of a bitmap and writes them with the class defaults,
// quality 90, colour, baseline.

#include <QImage>
#include <QString>

class TJPEGImage {
public:
    void Assign(const QImage& image) { FImage = image; }
    // Replaces the file in one step; throws EInOutError when it cannot be written.
    void SaveToFile(const QString& fileName) const;

    int CompressionQuality = 90;

private:
    QImage FImage;
};

/*
 * Turns a QImage into the bytes of a bitmap, PNG or JPEG file. The bitmap and PNG paths bring the
 * image to 32-bit pixels with As32Bit, describe them with RowsOf and hand that view to the
 * encoders that work without Qt, while JPEG is compressed here through libjpeg. The view only
 * points into the QImage, so the converted image must stay alive until the encoder returns.
 */
#include "platform/ui/ImageEncoders.h"

#include "platform/ui/PixelEncoders.h"

#include <csetjmp>
#include <cstdint>
#include <cstdio> // before jpeglib.h, which uses FILE
#include <cstdlib>
#include <jpeglib.h>
#include <stdexcept>

namespace {

void RequirePixels(const QImage& image) {
    if (image.isNull() || image.width() <= 0 || image.height() <= 0)
        throw std::invalid_argument("The image has no pixels");
}

// ---- JPEG ----

struct JpegError {
    // Stays the first member: JpegErrorExit casts libjpeg's pointer to it back to the whole
    // JpegError.
    jpeg_error_mgr Manager;
    std::jmp_buf Jump;
    char Message[JMSG_LENGTH_MAX];
};

// libjpeg does not expect error_exit to return, so this leaves by a jump to the setjmp in
// EncodeJpeg. The text is formatted first, while cinfo still exists; the code jumped to destroys
// it before throwing.
void JpegErrorExit(j_common_ptr cinfo) {
    auto* error = reinterpret_cast<JpegError*>(cinfo->err);
    cinfo->err->format_message(cinfo, error->Message);
    std::longjmp(error->Jump, 1);
}

} // namespace

QImage As32Bit(const QImage& image) {
    switch (image.format()) {
    case QImage::Format_RGB32:
    case QImage::Format_ARGB32:
        return image;
    default:
        return image.convertToFormat(image.hasAlphaChannel() ? QImage::Format_ARGB32
                                                             : QImage::Format_RGB32);
    }
}

TPixelRows RowsOf(const QImage& pixels) {
    return {pixels.constBits(), uint32_t(pixels.width()), uint32_t(pixels.height()),
            size_t(pixels.bytesPerLine()), pixels.format() == QImage::Format_ARGB32};
}

size_t BitmapFileSize(const QImage& image) {
    RequirePixels(image);
    return BitmapFileSize(uint32_t(image.width()), uint32_t(image.height()));
}

void EncodeBitmapTo(const QImage& image, char* out) {
    RequirePixels(image);
    const QImage pixels = As32Bit(image);
    EncodeBitmapTo(RowsOf(pixels), reinterpret_cast<uint8_t*>(out));
}

QByteArray EncodeBitmap(const QImage& image) {
    // The size call throws for an image without pixels, so nothing is allocated for one. The bytes
    // can start uninitialised because the encoder fills the header and every row.
    QByteArray bmp(qsizetype(BitmapFileSize(image)), Qt::Uninitialized);
    EncodeBitmapTo(image, bmp.data());
    return bmp;
}

void WithEncodedPng(const QImage& image, const std::function<void(const char*, size_t)>& use) {
    RequirePixels(image);
    const QImage pixels = As32Bit(image);
    const auto png = EncodePngFile(RowsOf(pixels));
    // png owns the bytes and frees them on return, so use must not keep the pointer.
    use(reinterpret_cast<const char*>(png->Data()), png->Size);
}

QByteArray EncodePng(const QImage& image) {
    QByteArray result;
    WithEncodedPng(
        image, [&](const char* data, size_t size) { result = QByteArray(data, qsizetype(size)); });
    return result;
}

QByteArray EncodeJpeg(const QImage& image, int quality) {
    RequirePixels(image);
    // JPEG has no alpha, and the scanlines below are read as four-byte pixels with an ignored last
    // byte.
    const QImage pixels = image.format() == QImage::Format_RGB32
                              ? image
                              : image.convertToFormat(QImage::Format_RGB32);

    jpeg_compress_struct cinfo{};
    JpegError error{};
    cinfo.err = jpeg_std_error(&error.Manager);
    error.Manager.error_exit = JpegErrorExit;
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    // Nothing with a destructor lives between setjmp and the calls that may jump back.
    if (setjmp(error.Jump)) {
        jpeg_destroy_compress(&cinfo);
        std::free(buffer);
        throw std::runtime_error(std::string("JPEG compression failed: ") + error.Message);
    }
    jpeg_create_compress(&cinfo);
    // Starting from a null buffer, libjpeg allocates and enlarges the output itself. buffer and
    // size are final only after jpeg_finish_compress, and jpeg_destroy_compress does not free the
    // buffer.
    jpeg_mem_dest(&cinfo, &buffer, &size);
    cinfo.image_width = JDIMENSION(pixels.width());
    cinfo.image_height = JDIMENSION(pixels.height());
    cinfo.input_components = 4;
    cinfo.in_color_space = JCS_EXT_BGRX; // Format_RGB32 in little-endian memory order
    // The defaults depend on in_color_space, so that is set first; they also reset the
    // quantisation tables, so the quality comes after.
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, quality, TRUE);
    jpeg_start_compress(&cinfo, TRUE);
    // jpeg_write_scanlines advances next_scanline, which is what ends the loop.
    while (cinfo.next_scanline < cinfo.image_height) {
        JSAMPROW row = const_cast<JSAMPROW>(pixels.constScanLine(int(cinfo.next_scanline)));
        jpeg_write_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    QByteArray jpeg(reinterpret_cast<const char*>(buffer), qsizetype(size));
    std::free(buffer);
    return jpeg;
}

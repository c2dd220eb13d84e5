/*
 * Turns a test's wishes into command lines for child processes and pasted bytes into a picture,
 * leaning on the virtual Paste for the bytes themselves.
 */
#include "tests/support/ProgramDesktop.h"

#include "tests/support/TestPaths.h"

#include <QColor>

std::unique_ptr<ChildProcess> ProgramDesktop::StartProgram(const QStringList& environment,
                                                           const QStringList& arguments,
                                                           const std::string& path) {
    return std::make_unique<ChildProcess>(path.empty() ? BinDir() + "/TolvaScreenShot" : path,
                                          environment, arguments);
}

std::unique_ptr<ChildProcess> ProgramDesktop::StartHeaderBarWindow(const QString& title, QPoint at,
                                                                   QSize content, QRgb colour) {
    // The script takes these by position. The colour goes as #rrggbb without alpha: 0xff102030
    // becomes #102030.
    const QStringList arguments = {
        QString::fromStdString(SourceDir() + "/tests/support/gtk_headerbar_window.py"),
        title,
        QString::number(at.x()),
        QString::number(at.y()),
        QString::number(content.width()),
        QString::number(content.height()),
        QColor(colour).name()};
    // No accessibility bus to look for: the test's session has none.
    return StartProgram({"NO_AT_BRIDGE=1", "GTK_A11Y=none"}, arguments, "/usr/bin/python3");
}

QImage ProgramDesktop::PastedImage(const char* mimeType) {
    // Bytes that do not decode give a null image, which stays null through the conversion. RGB32
    // matches Screenshot, so the two compare pixel by pixel.
    return QImage::fromData(Paste(mimeType)).convertToFormat(QImage::Format_RGB32);
}

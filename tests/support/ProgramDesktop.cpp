#include "tests/support/ProgramDesktop.h"

#include "tests/support/TestPaths.h"

std::unique_ptr<ChildProcess> ProgramDesktop::StartProgram(const QStringList& environment,
                                                           const QStringList& arguments,
                                                           const std::string& path) {
    return std::make_unique<ChildProcess>(path.empty() ? BinDir() + "/TolvaScreenShot" : path,
                                          environment, arguments);
}

QImage ProgramDesktop::PastedImage(const char* mimeType) {
    return QImage::fromData(Paste(mimeType)).convertToFormat(QImage::Format_RGB32);
}

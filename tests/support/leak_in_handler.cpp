// A Qt program whose one handler, run by the event loop, leaks 400 bytes when asked to
// ("leak"), and that otherwise frees everything of its own: the leak check of the test run
// must tell the two apart.

#include <QApplication>
#include <QTimer>
#include <cstring>

namespace {
// Written and then cleared, so that the block is allocated but nothing points at it.
void* volatile Last = nullptr;
} // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    const bool leak = argc > 1 && std::strcmp(argv[1], "leak") == 0;
    QTimer::singleShot(0, [leak] {
        char* block = new char[400];
        std::memset(block, 0x5A, 400);
        Last = block;
        if (!leak)
            delete[] block;
        Last = nullptr;
        QCoreApplication::quit();
    });
    return app.exec();
}

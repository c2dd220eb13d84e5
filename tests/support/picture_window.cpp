// Another program's windows for the snapping tests and benchmarks on Wayland: each shows a
// picture one picture pixel on one physical pixel at any output scale, and nothing else.
// Arguments: the windows' title, the picture's file, and how many windows (1 unless given).
// Runs until killed.

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QScreen>
#include <QWidget>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

namespace {

class PictureWindow : public QWidget {
public:
    explicit PictureWindow(QImage picture) : FPicture(std::move(picture)) {
        FPicture.setDevicePixelRatio(screen()->devicePixelRatio());
        setFixedSize(FPicture.deviceIndependentSize().toSize());
    }

protected:
    void paintEvent(QPaintEvent*) override { QPainter(this).drawImage(0, 0, FPicture); }

private:
    QImage FPicture;
};

} // namespace

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    const int count = argc == 4 ? std::atoi(argv[3]) : 1;
    if ((argc != 3 && argc != 4) || count < 1) {
        std::fprintf(stderr, "usage: picture_window TITLE PICTURE [COUNT]\n");
        return 2;
    }
    const QImage picture(QString::fromLocal8Bit(argv[2]));
    if (picture.isNull()) {
        std::fprintf(stderr, "picture_window: cannot read %s\n", argv[2]);
        return 1;
    }
    std::vector<std::unique_ptr<PictureWindow>> windows;
    for (int i = 0; i < count; ++i) {
        windows.push_back(std::make_unique<PictureWindow>(picture));
        windows.back()->setWindowTitle(QString::fromLocal8Bit(argv[1]));
        windows.back()->show();
    }
    return application.exec();
}

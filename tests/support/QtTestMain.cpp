#include <QApplication>
#include <QCursor>
#include <gtest/gtest.h>

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    QApplication app(argc, argv);
    // The offscreen pointer starts at (10, 10), over many a test's form, and a form that
    // appears under the pointer hears of it: it rests off every form until a test moves it.
    QCursor::setPos(-10000, -10000);
    return RUN_ALL_TESTS();
}

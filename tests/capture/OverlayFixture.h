#pragma once
// An overlay on Qt's offscreen platform over an in-memory desktop: a snapshot of known
// pixels, an empty window tree, and the data files that each test chooses.

#include "capture/CopyScreenFrm.h"
#include "platform/ui/Application.h"
#include "platform/ui/Desktop.h"
#include "platform/ui/Screen.h"
#include "platform/winapi/WindowSystem_memory.h"
#include "tests/capture/KnownDesktop.h"

#include <QCoreApplication>
#include <QCursor>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QStringList>
#include <QTest>
#include <gtest/gtest.h>

enum class DataFile { Shipped, Missing, Corrupt };

class OverlayTest : public testing::Test {
protected:
    static constexpr int SW = 640;
    static constexpr int SH = 480;

    void SetUp() override {
        static int argc = 1;
        static char name[] = "test";
        static char* argv[] = {name, nullptr};
        application = std::make_unique<TApplication>(argc, argv);
        application->SetErrorBox([this](const QString& message) { errors << message; });
        Screen = new TScreen;
        Mouse = new TMouse;
        desktop = KnownDesktop(SW, SH);
        auto memory = std::make_unique<MemoryDesktop>(desktop);
        memoryDesktop = memory.get();
        SetDesktop(std::move(memory));
        SetWindowSystem(std::make_unique<MemoryWindowSystem>());
        // Off the overlay, unless a test rests it somewhere before opening the overlay.
        QCursor::setPos(-10000, -10000);
        PlaceDataFiles(DataFile::Shipped, DataFile::Shipped);
    }

    void TearDown() override {
        delete overlay.data();
        delete Screen;
        Screen = nullptr;
        delete Mouse;
        Mouse = nullptr;
        SetWindowSystem(nullptr);
        SetDesktop(nullptr);
        application.reset();
    }

    // The images folder beside the test program, as the overlay looks it up.
    static QString ImagesDir() { return QCoreApplication::applicationDirPath() + "/images/"; }

    static void PlaceDataFiles(DataFile glass, DataFile cursor) {
        QDir().mkpath(ImagesDir());
        const QString shipped = QString::fromLocal8Bit(qgetenv("TOLVA_SOURCE_DIR")) + "/images/";
        Place("glass.png", glass, shipped);
        Place("copyscreen.ani", cursor, shipped);
    }

    static void Place(const QString& name, DataFile how, const QString& shipped) {
        QFile::remove(ImagesDir() + name);
        if (how == DataFile::Shipped) {
            ASSERT_TRUE(QFile::copy(shipped + name, ImagesDir() + name));
        } else if (how == DataFile::Corrupt) {
            QFile file(ImagesDir() + name);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write("RIFF\x10\0\0\0garbage that is no picture");
        }
    }

    // Creates and shows the overlay without its modal loop.
    void Open() {
        overlay = CreateForm<TCopyScreenForm>(nullptr);
        overlay->SetWindowState(wsMaximized);
        overlay->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(overlay.data()));
        overlay->repaint();
        ASSERT_EQ(overlay->ShownImage().size(), QSize(SW, SH));
    }
    // Opens the overlay and notes when it closes.
    void OpenWatched() {
        Open();
        overlay->OnCloseForm = [this](TObject*) { closed = true; };
    }
    // Lets the deferred release run.
    static void Settle() {
        for (int i = 0; i < 5; ++i)
            QCoreApplication::processEvents();
    }

    void Send(unsigned msg, int x, int y) {
        TMessage message;
        message.Msg = msg;
        message.LParam = MakePointLParam(x, y);
        overlay->Perform(message);
    }

    void Drag(int x1, int y1, int x2, int y2) {
        Send(WM_MOUSEMOVE, x1, y1);
        Send(WM_LBUTTONDOWN, x1, y1);
        Send(WM_MOUSEMOVE, x2, y2);
        Send(WM_LBUTTONUP, x2, y2);
    }

    QRgb Shown(int x, int y) const { return overlay->ShownImage().pixel(x, y) | 0xFF000000u; }

    std::unique_ptr<TApplication> application;
    QImage desktop;
    MemoryDesktop* memoryDesktop = nullptr; // the installed desktop, for its work area
    QPointer<TCopyScreenForm> overlay;
    bool closed = false;
    QStringList errors;
};

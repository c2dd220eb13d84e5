#pragma once
// The tool bars on Qt's offscreen platform, owned by the capture overlay over an in-memory
// desktop: the overlay's own hand-over makes the canvas, while what would end the session
// is only recorded; the palette file beside the test program as each test chooses; errors
// caught from the error box.

#include "capture/CopyScreenFrm.h"
#include "editor/bmpedit.h"
#include "editor/capturetool.h"
#include "editor/colortool.h"
#include "editor/textinput.h"
#include "platform/ui/Application.h"
#include "platform/ui/Desktop.h"
#include "platform/ui/FormResource.h"
#include "platform/ui/Screen.h"
#include "platform/winapi/WindowSystem_memory.h"
#include "tests/capture/KnownDesktop.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTest>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <vector>

// The overlay as the toolbar meets it. Saving, finishing and closing are recorded instead of
// ending the session, so that a test can look at what they would have ended.
class SessionStandIn : public TCopyScreenForm {
public:
    using TCopyScreenForm::TCopyScreenForm;

    void PrepareEditScreenCapture() override {
        Calls.push_back("PrepareEditScreenCapture");
        TCopyScreenForm::PrepareEditScreenCapture();
    }
    void S1Click(TObject*) override { Calls.push_back("S1Click"); }
    void SnapRectSnapOK(TObject*) override { Calls.push_back("SnapRectSnapOK"); }
    void CloseSession() override { Calls.push_back("CloseSession"); }
    bool BmpEditing() const { return FSnapRect->BmpEditing(); }

    std::vector<std::string> Calls;
};

enum class Palette { Shipped, Missing };

class ToolFormsTest : public testing::Test {
protected:
    void SetUp() override {
        static int argc = 1;
        static char name[] = "test";
        static char* argv[] = {name, nullptr};
        application = std::make_unique<TApplication>(argc, argv);
        application->SetErrorBox([this](const QString& message) { errors << message; });
        PlacePalette(Palette::Shipped);
        PlaceMagnifierPicture();
        Screen = new TScreen;
        Mouse = new TMouse;
        desktop = KnownDesktop(ScreenWidth, ScreenHeight);
        SetDesktop(std::make_unique<MemoryDesktop>(desktop));
        SetWindowSystem(std::make_unique<MemoryWindowSystem>());
        session = CreateForm<SessionStandIn>(nullptr);
        session->SetWindowState(wsMaximized);
        session->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(session));
    }

    void TearDown() override {
        // The owner frees what is left; the variables must not outlive the forms.
        delete session;
        frmcapturetool = nullptr;
        frmcolortool = nullptr;
        frmeditbmp = nullptr;
        frmtextinput = nullptr;
        delete Screen;
        Screen = nullptr;
        delete Mouse;
        Mouse = nullptr;
        SetWindowSystem(nullptr);
        SetDesktop(nullptr);
        application.reset();
    }

    static void PlacePalette(Palette how) {
        const QString dir = QCoreApplication::applicationDirPath() + "/images/";
        QDir().mkpath(dir);
        QFile::remove(dir + "color.bmp");
        if (how == Palette::Shipped) {
            ASSERT_TRUE(QFile::copy(QString::fromLocal8Bit(qgetenv("TOLVA_SOURCE_DIR")) +
                                        "/images/color.bmp",
                                    dir + "color.bmp"));
        }
    }

    // The overlay reports a missing magnifier picture; the tests here do not miss it. Another
    // test program beside this one may be placing it at the same time.
    static void PlaceMagnifierPicture() {
        const QString picture = QCoreApplication::applicationDirPath() + "/images/glass.png";
        QFile::copy(QString::fromLocal8Bit(qgetenv("TOLVA_SOURCE_DIR")) + "/images/glass.png",
                    picture);
        ASSERT_TRUE(QFile::exists(picture));
    }

    // The toolbar as the overlay makes it: a region dragged out whose right end puts the
    // toolbar at (100, 100).
    void OpenToolbar() {
        Send(session, WM_MOUSEMOVE, Region.Left, Region.Top);
        Send(session, WM_LBUTTONDOWN, Region.Left, Region.Top, MK_LBUTTON);
        Send(session, WM_MOUSEMOVE, Region.Right, Region.Bottom, MK_LBUTTON);
        Send(session, WM_LBUTTONUP, Region.Right, Region.Bottom);
        ASSERT_NE(frmcapturetool, nullptr);
        ASSERT_EQ(PlaceOf(frmcapturetool), (TRect{100, 100, 401, 129}));
        ASSERT_TRUE(QTest::qWaitForWindowExposed(frmcapturetool));
    }

    static void Send(TForm* form, unsigned msg, int x, int y, WPARAM buttons = 0) {
        TMessage message;
        message.Msg = msg;
        message.WParam = buttons;
        message.LParam = MakePointLParam(x, y);
        form->Perform(message);
    }

    // A left click in the middle of a control, as the window system delivers it.
    static void Click(TControl* control) {
        TForm* form = control->Parent();
        const int x = control->Left() + control->Width() / 2;
        const int y = control->Top() + control->Height() / 2;
        Send(form, WM_MOUSEMOVE, x, y);
        Send(form, WM_LBUTTONDOWN, x, y, MK_LBUTTON);
        Send(form, WM_LBUTTONUP, x, y);
    }

    static TRect PlaceOf(const TForm* form) {
        return {form->Left(), form->Top(), form->Left() + form->Width(),
                form->Top() + form->Height()};
    }

    // Lets deferred releases run.
    static void Settle() {
        for (int i = 0; i < 5; ++i)
            QCoreApplication::processEvents();
    }

    static constexpr int ScreenWidth = 640;
    static constexpr int ScreenHeight = 480;
    static constexpr TRect Region{150, 40, 401, 95};

    std::unique_ptr<TApplication> application;
    QImage desktop;
    SessionStandIn* session = nullptr;
    QStringList errors;
};

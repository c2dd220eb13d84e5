#pragma once
// The tool bars on Qt's offscreen platform, owned by a stand-in for the capture overlay that
// records what the toolbar asks of it; the palette file beside the test program as each test
// chooses; errors caught from the error box.

#include "editor/bmpedit.h"
#include "editor/capturetool.h"
#include "editor/colortool.h"
#include "editor/textinput.h"
#include "platform/ui/Application.h"
#include "platform/ui/FormResource.h"
#include "platform/ui/Screen.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTest>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <vector>

// The overlay as the toolbar sees it: it creates the canvas when asked, as the overlay does.
class SessionStandIn : public TForm, public TCaptureSession {
public:
    using TForm::TForm;

    void PrepareEditScreenCapture() override {
        Calls.push_back("PrepareEditScreenCapture");
        if (frmeditbmp)
            return;
        frmeditbmp = CreateForm<Tfrmeditbmp>(this);
        frmtextinput = CreateForm<Tfrmtextinput>(this);
    }
    void S1Click(TObject*) override { Calls.push_back("S1Click"); }
    void SnapRectSnapOK(TObject*) override { Calls.push_back("SnapRectSnapOK"); }
    void CloseSession() override { Calls.push_back("CloseSession"); }
    void SetBmpEditing(bool Value) override { BmpEditing = Value; }

    std::vector<std::string> Calls;
    bool BmpEditing = false;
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
        Screen = new TScreen; // the picker keeps inside its work area
        session = new SessionStandIn(nullptr);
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

    // The toolbar as the overlay makes it, shown at a known place.
    void OpenToolbar() {
        frmcapturetool = CreateForm<Tfrmcapturetool>(session);
        frmcapturetool->SetBounds(100, 100, 301, 29);
        frmcapturetool->show();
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

    // Lets deferred releases run.
    static void Settle() {
        for (int i = 0; i < 5; ++i)
            QCoreApplication::processEvents();
    }

    std::unique_ptr<TApplication> application;
    SessionStandIn* session = nullptr;
    QStringList errors;
};

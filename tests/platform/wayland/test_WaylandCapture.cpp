// The primary output's picture on a headless sway, as the Wayland desktop reads it: through
// wlr-screencopy at scale 1 and 2, through the desktop portal with screencopy switched off,
// and one line that says what was missing where no route answers.

#include "platform/ui/SysUtils.h"
#include "platform/wayland/PortalScreenshot.h"
#include "platform/wayland/WaylandCapture.h"
#include "platform/wayland/WaylandDesktop.h"
#include "tests/support/DesktopPortal.h"
#include "tests/support/SwayServer.h"

#include <QCoreApplication>
#include <QFile>
#include <cstdlib>
#include <gtest/gtest.h>
#include <memory>
#include <optional>

namespace {

constexpr int Width = 320;
constexpr int Height = 200;

// Neighbouring pixels all differ, and differ between seeds, so that a shifted, scaled,
// mirrored or stale copy shows.
QImage TestPicture(int seed) {
    QImage picture(Width, Height, QImage::Format_RGB32);
    // With seed 1, pixel (2, 3) gets red 14 + 3 + 50 = 67, green 15 + 1 = 16 and blue 2 ^ 3 = 1.
    // The masks keep each channel within a byte.
    for (int y = 0; y < Height; ++y)
        for (int x = 0; x < Width; ++x)
            picture.setPixel(
                x, y, qRgb((x * 7 + y + seed * 50) & 0xff, (y * 5 + seed) & 0xff, (x ^ y) & 0xff));
    return picture;
}

// Sets or unsets one variable for a scope.
class ScopedVariable {
public:
    ScopedVariable(const char* name, std::optional<std::string> value) : FName(name) {
        // Copied into a string, because the pointer from getenv may stop being valid once the
        // variable is changed.
        if (const char* old = std::getenv(name))
            FOld = old;
        Apply(value);
    }
    ~ScopedVariable() { Apply(FOld); }

private:
    // An empty optional means "not set", both for the value asked for and for the one put back, so
    // a variable that was absent before is absent again afterwards.
    void Apply(const std::optional<std::string>& value) {
        if (value)
            setenv(FName, value->c_str(), 1);
        else
            unsetenv(FName);
    }
    // Only the pointer is kept, so the name must outlive the object; the callers here pass
    // literals.
    const char* FName;
    std::optional<std::string> FOld;
};

class WaylandCaptureTest : public testing::Test {
protected:
    // One compositor and one portal serve all tests of the suite. The portal is built on the
    // compositor, so it is made second and dropped first.
    static void SetUpTestSuite() {
        Sway = std::make_unique<SwayServer>(Width, Height);
        Portal = std::make_unique<DesktopPortal>(*Sway);
    }
    static void TearDownTestSuite() {
        Portal.reset();
        Sway.reset();
    }

    // The scale stays on the shared output after a test, so a test that compares pictures sets
    // both scale and picture. A failed assertion here only leaves this helper; the caller goes on.
    static void ShowAtScale(const QImage& picture, int scale) {
        ASSERT_TRUE(Sway->Command("output HEADLESS-1 scale " + std::to_string(scale)));
        ASSERT_TRUE(Sway->ShowPicture(picture)) << Sway->Log();
    }

    static std::unique_ptr<SwayServer> Sway;
    static std::unique_ptr<DesktopPortal> Portal;
};

std::unique_ptr<SwayServer> WaylandCaptureTest::Sway;
std::unique_ptr<DesktopPortal> WaylandCaptureTest::Portal;

TEST_F(WaylandCaptureTest, Screencopy_ReadsThePictureShownPhysicalPixelForPixel) {
    for (int scale : {1, 2}) {
        SCOPED_TRACE("scale " + std::to_string(scale));
        // The scale doubles as the seed, so a picture left over from the first pass cannot match
        // in the second.
        const QImage picture = TestPicture(scale);
        ShowAtScale(picture, scale);

        const WaylandCapture capture = CaptureWaylandPrimaryOutput();
        EXPECT_EQ(capture.Route, WaylandCaptureRoute::Screencopy);
        EXPECT_EQ(capture.Image.format(), QImage::Format_RGB32);
        // At scale 2 the output measures 160 x 100 in logical units, but the capture must still
        // have all 320 x 200 physical pixels.
        EXPECT_EQ(capture.Image.size(), QSize(Width, Height));
        EXPECT_TRUE(capture.Image == picture);

        // The same picture is asked for through the Desktop interface, which has to agree with the
        // direct call on size and content.
        const std::unique_ptr<Desktop> desktop = CreateWaylandDesktop();
        EXPECT_EQ(desktop->PrimaryScreenSize(), QSize(Width, Height));
        EXPECT_TRUE(desktop->CapturePrimaryScreen() == picture);
    }
}

TEST_F(WaylandCaptureTest, Portal_WithScreencopySwitchedOff_GivesTheSamePicture) {
    // Seed 3 is used by no other test here, so a picture from an earlier one would not match.
    const QImage picture = TestPicture(3);
    ShowAtScale(picture, 1);

    const WaylandCapture capture = CaptureWaylandPrimaryOutput({.Screencopy = false});
    EXPECT_EQ(capture.Route, WaylandCaptureRoute::Portal);
    EXPECT_EQ(capture.Image.format(), QImage::Format_RGB32);
    EXPECT_TRUE(capture.Image == picture);
}

TEST_F(WaylandCaptureTest, Portal_RemovesTheFileItMadeForTheRequest) {
    QString failure;
    // Whatever the output shows at the moment will do, as only the handling of the file is
    // checked. Removed is the function's own report, and the look at the disk confirms it.
    const PortalScreenshot shot = TakePortalScreenshot(PortalTimeout, failure);
    ASSERT_FALSE(shot.Image.isNull()) << failure.toStdString();
    EXPECT_FALSE(shot.File.isEmpty());
    EXPECT_TRUE(shot.Removed);
    EXPECT_FALSE(QFile::exists(shot.File)) << shot.File.toStdString();
}

TEST_F(WaylandCaptureTest, NoRoute_OneLineSaysWhatWasMissing) {
    // Built from the compositor's own folder name plus a suffix, to give a path where nothing
    // listens.
    const std::string absent = Sway->Folder() + "-absent/wayland-9";
    struct Case {
        const char* Name;
        std::optional<std::string> WaylandDisplay;
        std::optional<std::string> Bus;
        WaylandCaptureRoutes Routes;
        std::string Missing;
    };
    // The first two rows leave the portal's bus reachable and still fail, for want of a
    // compositor. In the third the compositor answers but both routes are closed, so the line
    // names both reasons, joined by a semicolon.
    const Case cases[] = {
        {"no compositor behind WAYLAND_DISPLAY",
         absent,
         Portal->BusAddress(),
         {},
         "no Wayland compositor answers at WAYLAND_DISPLAY=" + absent},
        {"WAYLAND_DISPLAY unset",
         std::nullopt,
         Portal->BusAddress(),
         {},
         "WAYLAND_DISPLAY is not set"},
        {"screencopy off, no session bus",
         Sway->WaylandDisplay(),
         "unix:path=" + Sway->Folder() + "-absent/bus",
         {.Screencopy = false},
         "wlr-screencopy is switched off; no session bus for the desktop portal"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        // Both variables are restored at the end of each pass, also when the capture throws, so
        // the next row and later tests find the real ones.
        const ScopedVariable display("WAYLAND_DISPLAY", c.WaylandDisplay);
        const ScopedVariable bus("DBUS_SESSION_BUS_ADDRESS", c.Bus);
        try {
            CaptureWaylandPrimaryOutput(c.Routes);
            ADD_FAILURE() << "captured without a route";
        } catch (const Exception& e) {
            const std::string message = e.Message().toStdString();
            // For the second row the whole message is "cannot capture the screen: WAYLAND_DISPLAY
            // is not set."
            EXPECT_EQ(message, "cannot capture the screen: " + c.Missing + ".");
            EXPECT_EQ(message.find('\n'), std::string::npos);
        }
    }
}

} // namespace

int main(int argc, char** argv) {
    // GoogleTest takes its own flags out of the arguments first, so the Qt application below does
    // not see them.
    testing::InitGoogleTest(&argc, argv);
    // The portal's answer comes through an event loop.
    QCoreApplication app(argc, argv);
    return RUN_ALL_TESTS();
}

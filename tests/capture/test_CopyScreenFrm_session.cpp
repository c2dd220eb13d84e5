// Creating, showing and ending the overlay: data files, Esc from any window of the
// program, a right press before any region.

#include "editor/capturetool.h"
#include "tests/capture/OverlayFixture.h"
#include "tests/support/ModalAnswer.h"

#include <QTest>

using OverlaySessionTest = OverlayTest;

TEST_F(OverlaySessionTest, DataFiles_GlassErrorsAreShownCursorErrorsAreSilent) {
    const struct {
        DataFile Glass, Cursor;
        bool GlassError, CursorLoaded;
    } cases[] = {
        {DataFile::Shipped, DataFile::Shipped, false, true},
        {DataFile::Missing, DataFile::Shipped, true, true},
        {DataFile::Corrupt, DataFile::Shipped, true, true},
        {DataFile::Shipped, DataFile::Missing, false, false},
        {DataFile::Shipped, DataFile::Corrupt, false, false},
    };
    for (const auto& c : cases) {
        PlaceDataFiles(c.Glass, c.Cursor);
        // Cleared for each row, so the count below is this row's alone: an error left from the
        // missing glass would make two at the corrupt one.
        errors.clear();
        Open();
        // Stops the test on a wrong count, so errors[0] below is read only when it exists.
        ASSERT_EQ(errors.size(), c.GlassError ? 1 : 0) << errors.join("|").toStdString();
        if (c.GlassError) {
            EXPECT_TRUE(errors[0].contains("glass.png")) << errors[0].toStdString();
        }
        EXPECT_EQ(Screen->Cursors(1) != nullptr, c.CursorLoaded);
        // The overlay opens all the same and shows the veiled snapshot.
        EXPECT_TRUE(overlay->Showing());
        EXPECT_EQ(Shown(400, 300), Veiled(desktop.pixel(400, 300)));
        // Destroyed at once, so the next row opens a new overlay with its own pair of data files.
        delete overlay.data();
    }
}

TEST_F(OverlaySessionTest, EscOnTheOverlay_EndsTheModalLoopAndReleasesIt) {
    OpenWatched();
    // Hidden first, so that the overlay the answer finds visible is the one ShowModal shows.
    overlay->hide();
    // Set up before ShowModal, which returns only once the modal loop has ended.
    const ModalAnswer escape(
        [this] { return overlay && overlay->isVisible() ? overlay.data() : nullptr; },
        [](QWidget& shown) { QTest::keyClick(&shown, Qt::Key_Escape); });
    EXPECT_EQ(overlay->ShowModal(), mrCancel);
    EXPECT_TRUE(escape.Answered());
    EXPECT_FALSE(escape.ClosedByForce());
    Settle();
    EXPECT_TRUE(closed);
    EXPECT_TRUE(overlay.isNull());
}

TEST_F(OverlaySessionTest, EscOnAnotherWindowOfTheProgram_ClosesAndFreesToolForms) {
    OpenWatched();
    frmcapturetool = new Tfrmcapturetool(overlay.data());
    // Follows the toolbar itself, since the global is already null before the object is gone.
    QPointer<Tfrmcapturetool> toolbar(frmcapturetool);
    toolbar->show();
    QTest::keyClick(toolbar.data(), Qt::Key_Escape);
    EXPECT_EQ(frmcapturetool, nullptr);
    Settle();
    EXPECT_TRUE(toolbar.isNull());
    EXPECT_TRUE(closed);
    EXPECT_TRUE(overlay.isNull());
}

TEST_F(OverlaySessionTest, RightPressBeforeARegion_Cancels) {
    OpenWatched();
    Send(WM_MOUSEMOVE, 100, 100);
    Send(WM_RBUTTONDOWN, 100, 100);
    // Read before Settle, after which the overlay may no longer exist.
    EXPECT_EQ(overlay->ModalResult(), mrCancel);
    Settle();
    EXPECT_TRUE(closed);
}

TEST_F(OverlaySessionTest, OtherKeys_DoNothing) {
    OpenWatched();
    QTest::keyClick(overlay.data(), Qt::Key_A);
    QTest::keyClick(overlay.data(), Qt::Key_Return);
    // Gives a close that was only queued time to run; without it the check below could pass too
    // early.
    Settle();
    EXPECT_FALSE(closed);
    EXPECT_TRUE(overlay->Showing());
}

// The capture toolbar: its buttons, the tool buttons' one procedure (picker, canvas, check
// marks, each tool's own size and colour), undo, save, finish and close.

#include "tests/editor/ToolFormsFixture.h"

#include <QHelpEvent>
#include <QPointer>
#include <QToolTip>

// Clicks the toolbar's buttons and compares the outcome with the forms, the recorded session calls
// and the frozen screen pixels. OpenToolbar comes first; the first tool click then makes the
// picker and the canvas, and later clicks reuse, switch or free them. The globals frmcolortool,
// frmeditbmp, frmtextinput and frmcapturetool are the shared state and turn null as soon as a form
// is given up, while the object itself goes later. A test that follows a form to its end therefore
// takes a QPointer before the click and runs Settle before expecting it to be null.
// ToolbarPointerTest replaces Click with mouse events sent through the window.
class ToolbarTest : public ToolFormsTest {
protected:
    // The enum value is the index, so the array has to keep the enum's order and tool has to be
    // one of its five values. PNGButton5 stands before PNGButton4 because the EkBursh value
    // precedes EkText.
    TPNGButton* ToolButton(TEditKind tool) const {
        TPNGButton* const buttons[] = {frmcapturetool->pngbutton1, frmcapturetool->PNGButton2,
                                       frmcapturetool->PNGButton3, frmcapturetool->PNGButton5,
                                       frmcapturetool->PNGButton4};
        return buttons[tool];
    }
    // Gives the first checked button in the order small, middle, big, or null when none is
    // checked. The picker must exist, since its buttons are read through frmcolortool.
    TPNGButton* CheckedSizeButton() const {
        for (TPNGButton* b :
             {frmcolortool->btnsmall, frmcolortool->btnmiddle, frmcolortool->btnbig})
            if (b->Checked())
                return b;
        return nullptr;
    }
    // The region's pixels as the overlay froze them.
    QImage RegionPixels() const {
        return desktop.copy(Region.Left, Region.Top, Region.Width(), Region.Height());
    }
    // Both sides are brought to RGB32 first, so a different storage format or alpha channel does
    // not count as a difference. The comparison still fails when the sizes differ.
    static bool SamePixels(const QImage& a, const QImage& b) {
        return a.convertToFormat(QImage::Format_RGB32) == b.convertToFormat(QImage::Format_RGB32);
    }
    // What the canvas shows on the screen.
    static QImage Shown() {
        // Cut to the form's own size, because SamePixels would otherwise fail on the dimensions
        // alone.
        return frmeditbmp->ShownImage().copy(0, 0, frmeditbmp->Width(), frmeditbmp->Height());
    }
    // Left button input on the canvas, in canvas pixels.
    static void ClickOnCanvas(TPoint p) {
        // The press carries MK_LBUTTON and the release does not, as in Windows messages, where the
        // flags tell which buttons are still down.
        Send(frmeditbmp, WM_LBUTTONDOWN, p.X, p.Y, MK_LBUTTON);
        Send(frmeditbmp, WM_LBUTTONUP, p.X, p.Y);
    }
    // One move straight to the end point is enough: the shape is defined by where the button went
    // down and where it came up.
    static void DragOnCanvas(TPoint from, TPoint to) {
        Send(frmeditbmp, WM_LBUTTONDOWN, from.X, from.Y, MK_LBUTTON);
        Send(frmeditbmp, WM_MOUSEMOVE, to.X, to.Y, MK_LBUTTON);
        Send(frmeditbmp, WM_LBUTTONUP, to.X, to.Y);
    }
    // Passing null expects no tool button to be checked, since no button equals null. The number
    // printed on failure is the tool's enum value.
    void ExpectOnlyChecked(TPNGButton* checked) const {
        for (TEditKind tool : {EkRect, EkEllipse, EkArrow, EkBursh, EkText})
            EXPECT_EQ(ToolButton(tool)->Checked(), ToolButton(tool) == checked) << int(tool);
    }
};

TEST_F(ToolbarTest, Components_AtTheirPlacesInOrder_WithHintsAsTooltips) {
    OpenToolbar();
    EXPECT_EQ(frmcapturetool->ClientWidth(), 301);
    EXPECT_EQ(frmcapturetool->ClientHeight(), 29);
    const struct {
        const char* Name;
        int Left, Top, Width, Height;
        const char* Hint;
    } expected[] = {
        {"QuillForm1", 0, 0, 301, 29, ""},          {"pngbutton1", 4, 4, 22, 20, "矩形工具"},
        {"PNGButton2", 30, 4, 22, 20, "椭圆工具"},  {"PNGButton3", 56, 4, 22, 20, "箭头工具"},
        {"PNGButton4", 110, 4, 22, 20, "文字工具"}, {"PNGButton5", 82, 4, 22, 20, "画刷工具"},
        {"btnsave", 176, 4, 22, 20, "保存"},        {"PNGButton7", 146, 4, 22, 20, "撤销编辑"},
        {"btnclose", 212, 4, 22, 20, "退出截图"},   {"btnok", 241, 4, 53, 20, "完成截图"},
    };
    const QList<TControl*> controls =
        frmcapturetool->findChildren<TControl*>(Qt::FindDirectChildrenOnly);
    // The loop below indexes both lists together, so a differing count has to stop the test here.
    // The children come in the order they were added to the form, not from left to right:
    // PNGButton4 at 110 precedes PNGButton5 at 82.
    ASSERT_EQ(controls.size(), int(std::size(expected)));
    for (int i = 0; i < controls.size(); ++i) {
        const auto& e = expected[i];
        TControl* c = controls[i];
        EXPECT_EQ(c->objectName().toStdString(), e.Name);
        EXPECT_EQ(c->BoundsRect(), (TRect{e.Left, e.Top, e.Left + e.Width, e.Top + e.Height}))
            << e.Name;
        // The first child is the skin behind the buttons, which has no button images or hint to
        // check.
        if (i == 0)
            continue;
        auto* button = qobject_cast<TPNGButton*>(c);
        ASSERT_NE(button, nullptr) << e.Name;
        EXPECT_TRUE(button->UseJoinPng()) << e.Name;
        EXPECT_FALSE(button->ImageNormal().Empty()) << e.Name;
        EXPECT_FALSE(button->ImageDown().Empty()) << e.Name;
        EXPECT_FALSE(button->ImageOver().Empty()) << e.Name;

        // The hint shows as the tooltip over the button.
        const QPoint middle(e.Left + e.Width / 2, e.Top + e.Height / 2);
        // The event goes to the form and not to the button, so the form has to find the hint from
        // the position alone.
        QHelpEvent help(QEvent::ToolTip, middle, frmcapturetool->mapToGlobal(middle));
        QCoreApplication::sendEvent(frmcapturetool, &help);
        EXPECT_EQ(QToolTip::text().toStdString(), e.Hint);
        QToolTip::hideText();
    }
    EXPECT_EQ(frmcapturetool->btnok->Caption(), "完成");
    EXPECT_TRUE(frmcapturetool->btnok->UseCaption());
    // The normal image is narrower than the 53 pixel button and leaves room for the caption, while
    // the pressed image spans the full width.
    EXPECT_EQ(frmcapturetool->btnok->ImageNormal().Width(), 22);
    EXPECT_EQ(frmcapturetool->btnok->ImageDown().Width(), 53);
}

TEST_F(ToolbarTest, FirstTool_PickerBelowWithSmallAndRed_CanvasMadeAndRegionFrozen) {
    OpenToolbar();
    Click(frmcapturetool->pngbutton1);

    ASSERT_NE(frmcolortool, nullptr);
    EXPECT_TRUE(frmcolortool->Showing());
    EXPECT_EQ(frmcolortool->Left(), 100);
    // With the toolbar's top at 100 and its height of 29, the picker starts at 134, which leaves a
    // gap of 5 pixels.
    EXPECT_EQ(frmcolortool->Top(), 100 + 29 + 5);
    EXPECT_EQ(CheckedSizeButton(), frmcolortool->btnsmall);
    EXPECT_EQ(frmcolortool->CurColor, clRed);
    ExpectOnlyChecked(frmcapturetool->pngbutton1);
    EXPECT_EQ(session->Calls, std::vector<std::string>{"PrepareEditScreenCapture"});
    EXPECT_TRUE(session->BmpEditing());
    ASSERT_NE(frmeditbmp, nullptr);
    EXPECT_EQ(frmeditbmp->CurEditKind, EkRect);
    // The overlay's hand-over: the canvas over the region, holding its pixels, which are the
    // first undo image too.
    EXPECT_TRUE(frmeditbmp->Showing());
    EXPECT_EQ(PlaceOf(frmeditbmp), Region);
    // All seven bitmaps have the region's size from the start, including the undo images that hold
    // no edit yet.
    for (const TBitmap* bitmap :
         {&frmeditbmp->oldbmp, &frmeditbmp->copybmp0, &frmeditbmp->copybmp1, &frmeditbmp->copybmp2,
          &frmeditbmp->copybmp3, &frmeditbmp->copybmp4, &frmeditbmp->Tembmp})
        EXPECT_EQ(bitmap->Image().size(), QSize(Region.Width(), Region.Height()));
    EXPECT_TRUE(SamePixels(frmeditbmp->oldbmp.Image(), RegionPixels()));
    EXPECT_TRUE(SamePixels(frmeditbmp->copybmp0.Image(), RegionPixels()));
}

TEST_F(ToolbarTest, Switching_KeepsTheCanvasMovesTheCheckShowsEachToolsOwnSizeAndColour) {
    OpenToolbar();
    // Stored settings differ per tool.
    frmcapturetool->epensize = 3;
    // A TColor has blue in its high byte and red in its low one, so 0x00FF0000 is blue and
    // 0x0000FF00 is green.
    frmcapturetool->ecolor = 0x00FF0000;
    frmcapturetool->Arrowpensize = 2;
    frmcapturetool->ArrowColor = 0x0000FF00;
    frmcapturetool->TextSize = 16;
    frmcapturetool->textColor = 0x00000000;
    Click(frmcapturetool->pngbutton1);
    Tfrmeditbmp* canvas = frmeditbmp;

    // The expected buttons follow from the fields set above: 3 gives big, 2 gives middle and a
    // text size of 16 gives big. The brush and the rectangle were left at their defaults, small
    // and red. The rectangle comes last because it is already active, and clicking it first would
    // switch it off.
    const struct {
        TEditKind Tool;
        TPNGButton* Tfrmcolortool::*Size;
        TColor Colour;
    } steps[] = {
        {EkEllipse, &Tfrmcolortool::btnbig, 0x00FF0000},
        {EkArrow, &Tfrmcolortool::btnmiddle, 0x0000FF00},
        {EkText, &Tfrmcolortool::btnbig, 0x00000000},
        {EkBursh, &Tfrmcolortool::btnsmall, clRed},
        {EkRect, &Tfrmcolortool::btnsmall, clRed},
    };
    for (const auto& s : steps) {
        Click(ToolButton(s.Tool));
        EXPECT_EQ(frmcapturetool->curEditKind, s.Tool);
        ExpectOnlyChecked(ToolButton(s.Tool));
        EXPECT_EQ(CheckedSizeButton(), frmcolortool->*s.Size) << int(s.Tool);
        EXPECT_EQ(frmcolortool->CurColor, s.Colour) << int(s.Tool);
        EXPECT_TRUE(frmcolortool->Showing());
        EXPECT_EQ(frmeditbmp, canvas) << "the canvas and its drawings stay";
        EXPECT_EQ(frmeditbmp->CurEditKind, s.Tool);
    }
    // The size button writes the same size back.
    EXPECT_EQ(frmcapturetool->epensize, 3);
    EXPECT_EQ(frmcapturetool->TextSize, 16);
    // Six tool clicks led to a single preparation of the canvas, the one made by the first.
    EXPECT_EQ(session->Calls.size(), 1u);
}

// The text tool's default of 12 belongs to the middle button, unlike the pen sizes, whose default
// of 1 belongs to the small one.
TEST_F(ToolbarTest, TextToolAtItsDefault_MiddleSizeAndRed) {
    OpenToolbar();
    Click(frmcapturetool->PNGButton4);
    EXPECT_EQ(CheckedSizeButton(), frmcolortool->btnmiddle);
    EXPECT_EQ(frmcolortool->CurColor, clRed);
    EXPECT_EQ(frmcapturetool->TextSize, 12);
}

TEST_F(ToolbarTest, ActiveToolAgain_HidesPickerFreesCanvasAndTextBox_UnfreezesRegion) {
    OpenToolbar();
    Click(frmcapturetool->PNGButton3);
    QPointer<Tfrmeditbmp> canvas = frmeditbmp;
    QPointer<Tfrmtextinput> box = frmtextinput;
    // The box already exists along with the canvas, even for the arrow tool, but is not open.
    // Showing it by hand gives the later visibility check something to prove.
    box->show();

    Click(frmcapturetool->PNGButton3);
    EXPECT_FALSE(frmcolortool->Showing());
    ExpectOnlyChecked(nullptr);
    EXPECT_FALSE(session->BmpEditing());
    EXPECT_EQ(frmeditbmp, nullptr);
    EXPECT_EQ(frmtextinput, nullptr);
    // The box is still alive here and already hidden; its deletion waits until Settle, so nothing
    // stays on the screen in between.
    EXPECT_FALSE(box->isVisible());
    Settle();
    EXPECT_TRUE(canvas.isNull());
    EXPECT_TRUE(box.isNull());

    // The next pick starts a fresh canvas.
    Click(frmcapturetool->PNGButton2);
    EXPECT_TRUE(frmcolortool->Showing());
    ASSERT_NE(frmeditbmp, nullptr);
    EXPECT_EQ(frmeditbmp->CurEditKind, EkEllipse);
    EXPECT_TRUE(session->BmpEditing());
    EXPECT_EQ(session->Calls.size(), 2u);
}

// Through the toolbar's window, as the window system delivers a user's clicks.
class ToolbarPointerTest : public ToolbarTest {
protected:
    // Left and Top are relative to the parent, which makes the result a position in the window
    // that receives the event.
    static QPoint Middle(TControl* control) {
        return {control->Left() + control->Width() / 2, control->Top() + control->Height() / 2};
    }
    // QTest sends press, release, press, release. The first pair works as an ordinary click and
    // the second press arrives as the double click. The parent must have a native window by then.
    static void DoubleClickOn(TControl* control) {
        QTest::mouseDClick(control->Parent()->windowHandle(), Qt::LeftButton, {}, Middle(control));
    }
    static void ClickOn(TControl* control) {
        QTest::mouseClick(control->Parent()->windowHandle(), Qt::LeftButton, {}, Middle(control));
    }

    // A rectangle drawn on the canvas over the region.
    static QImage DrawARectangle() {
        // What gets drawn depends on the active tool, so the rectangle button has to be clicked
        // first. The returned copy keeps its pixels when the canvas is drawn on later.
        DragOnCanvas({10, 10}, {50, 40});
        return frmeditbmp->oldbmp.Image();
    }
};

TEST_F(ToolbarPointerTest, DoubleClickOnAToolButton_KeepsTheCanvasItsDrawingsAndThePicker) {
    OpenToolbar();
    ClickOn(frmcapturetool->pngbutton1);
    ASSERT_NE(frmeditbmp, nullptr);
    QPointer<Tfrmeditbmp> canvas = frmeditbmp;
    const QImage drawn = DrawARectangle();
    // Without a visible drawing, the later comparison would also pass on a canvas that had been
    // thrown away and made anew.
    ASSERT_FALSE(SamePixels(drawn, RegionPixels()));

    // The second press of a double click is no second click on the now active tool.
    DoubleClickOn(frmcapturetool->PNGButton2);
    // A canvas given up by the second press would vanish only now, so the check for its survival
    // has to come after this.
    Settle();
    ASSERT_FALSE(canvas.isNull());
    EXPECT_EQ(frmeditbmp, canvas.data());
    EXPECT_EQ(frmeditbmp->oldbmp.Image(), drawn);
    EXPECT_EQ(frmeditbmp->CurEditKind, EkEllipse);
    EXPECT_TRUE(frmcolortool->Showing());
    ExpectOnlyChecked(frmcapturetool->PNGButton2);
    EXPECT_TRUE(session->BmpEditing());

    // A separate click on the active tool still switches it off and discards the canvas.
    ClickOn(frmcapturetool->PNGButton2);
    EXPECT_FALSE(frmcolortool->Showing());
    ExpectOnlyChecked(nullptr);
    EXPECT_FALSE(session->BmpEditing());
    EXPECT_EQ(frmeditbmp, nullptr);
    Settle();
    EXPECT_TRUE(canvas.isNull());
}

// Each undo takes back exactly one edit, a committed text as much as a shape, down to the
// region as the overlay handed it over. Each sequence starts on a fresh canvas.
TEST_F(ToolbarTest, UndoAfterEachEdit_TakesBackExactlyThatEdit_TextsAsShapes) {
    OpenToolbar();
    const struct {
        const char* Name;
        std::vector<TEditKind> Edits;
    } cases[] = {{"a text", {EkText}},
                 {"a shape, then a text", {EkRect, EkText}},
                 {"a text, then a shape", {EkText, EkRect}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        std::vector<QImage> pictures; // pictures[i]: the working image after i edits
        for (const TEditKind tool : c.Edits) {
            Click(ToolButton(tool));
            ASSERT_NE(frmeditbmp, nullptr);
            // The starting picture is taken once per case, after the tool click has made the
            // canvas and before the first edit.
            if (pictures.empty()) {
                ASSERT_TRUE(QTest::qWaitForWindowExposed(frmeditbmp));
                pictures.push_back(frmeditbmp->oldbmp.Image());
            }
            // A text takes two clicks: the first opens the box and the second, with the box open,
            // commits what it holds to the canvas.
            if (tool == EkText) {
                ClickOnCanvas({10, 8});
                ASSERT_TRUE(frmtextinput->Showing());
                frmtextinput->Memo1->SetText("Ab");
                ClickOnCanvas({10, 8});
            } else {
                DragOnCanvas({5, 5}, {40, 30});
            }
            pictures.push_back(frmeditbmp->oldbmp.Image());
            // An edit that left no trace would make its undo look right without doing anything.
            EXPECT_FALSE(SamePixels(pictures.back(), pictures[pictures.size() - 2]))
                << "edit " << pictures.size() - 1 << " drew nothing";
        }
        EXPECT_TRUE(SamePixels(pictures.front(), RegionPixels()));

        // For a shape and then a text there are three pictures: the first undo must give
        // pictures[1], with the shape alone, and the second pictures[0], the bare region.
        for (size_t undone = 1; undone < pictures.size(); ++undone) {
            Click(frmcapturetool->PNGButton7);
            const QImage& expected = pictures[pictures.size() - 1 - undone];
            EXPECT_TRUE(SamePixels(frmeditbmp->oldbmp.Image(), expected)) << undone << " undone";
            // The working image and the window are checked separately, since an undo has to
            // repaint as well as restore.
            EXPECT_TRUE(SamePixels(Shown(), expected)) << undone << " undone";
        }
        // The active tool again discards this canvas; the next case starts a new one.
        Click(ToolButton(frmcapturetool->curEditKind));
        ASSERT_EQ(frmeditbmp, nullptr);
        Settle();
    }
}

TEST_F(ToolbarTest, UndoSaveFinish_GoToTheCanvasAndTheSession) {
    OpenToolbar();
    // Undo before any tool does nothing.
    Click(frmcapturetool->PNGButton7);
    EXPECT_TRUE(session->Calls.empty());
    EXPECT_EQ(frmeditbmp, nullptr);
    EXPECT_EQ(frmcolortool, nullptr);

    // No tool has been picked, so both buttons have to reach the session without a canvas.
    Click(frmcapturetool->btnsave);
    Click(frmcapturetool->btnok);
    EXPECT_EQ(session->Calls, (std::vector<std::string>{"S1Click", "SnapRectSnapOK"}));
}

TEST_F(ToolbarTest, Close_EndsTheSessionThenFreesPickerToolbarAndCanvas) {
    OpenToolbar();
    Click(frmcapturetool->pngbutton1);
    QPointer<Tfrmcolortool> picker = frmcolortool;
    QPointer<Tfrmcapturetool> toolbar = frmcapturetool;
    QPointer<Tfrmeditbmp> canvas = frmeditbmp;
    std::vector<std::string> destroyed;
    // The handlers write to a local vector, so the forms have to be destroyed before this test
    // returns; the Settle below sees to that.
    picker->OnDestroy = [&](TObject*) { destroyed.push_back("picker"); };
    toolbar->OnDestroy = [&](TObject*) { destroyed.push_back("toolbar"); };
    canvas->OnDestroy = [&](TObject*) { destroyed.push_back("canvas"); };

    Click(frmcapturetool->btnclose);
    EXPECT_EQ(session->Calls.back(), "CloseSession");
    EXPECT_EQ(frmcolortool, nullptr);
    EXPECT_EQ(frmcapturetool, nullptr);
    EXPECT_EQ(frmeditbmp, nullptr);
    // The toolbar outlives its own click.
    EXPECT_FALSE(toolbar.isNull());
    Settle();
    EXPECT_TRUE(picker.isNull());
    EXPECT_TRUE(toolbar.isNull());
    EXPECT_TRUE(canvas.isNull());
    // The order is part of the contract: the canvas goes last, although the picker and the toolbar
    // lie over the same session.
    EXPECT_EQ(destroyed, (std::vector<std::string>{"picker", "toolbar", "canvas"}));
    EXPECT_TRUE(errors.isEmpty()) << errors.join('\n').toStdString();
}

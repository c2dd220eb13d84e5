// The pen size and colour picker: the palette's cells and their hover frame, picking a
// colour with any button, the size buttons per tool, and a picker without its palette.

#include "controls/BitmapForm.h"
#include "tests/controls/ToolbarForms.h"
#include "tests/editor/ToolFormsFixture.h"

#include <QImage>

namespace {

// qRgb sets the alpha byte to 255, which is why the pixel readers below force it too before
// comparing.
constexpr QRgb HoverBorder = qRgb(51, 91, 145);
constexpr QRgb White = qRgb(255, 255, 255);
// Where the colour box lies on the picker.
constexpr int BoxLeft = 88;
// Added to each box coordinate before it is sent or read: box point (0, 0) is (88, 1) on the
// picker.
constexpr int BoxTop = 1;

// Two rows of eight cells, 11 pixels square and 15 apart, for i from 0 to 15. Cell 9 is column 1
// of the second row: left 34 + 15 = 49, top 20, so {49, 20, 60, 31}. Right and bottom lie just
// outside the cell.
TRect Cell(int i) {
    const int left = 34 + 15 * (i % 8), top = i < 8 ? 5 : 20;
    return {left, top, left + 11, top + 11};
}

} // namespace

// Opens the picker beside a toolbar and works in colour-box coordinates: Move and Press send
// messages to the picker, Shown reads what it painted, and Palette reads the same spot in the
// image file as the expected value. The results of a pick land in the toolbar's fields, chosen by
// its curEditKind.
class PickerTest : public ToolFormsTest {
protected:
    void OpenPicker() {
        OpenToolbar();
        // The picker is made directly and not through a tool button, so no canvas exists and no
        // tool has been chosen. Tests whose outcome depends on the tool set curEditKind
        // themselves.
        frmcolortool = CreateForm<Tfrmcolortool>(session);
        frmcolortool->SetBounds(100, 134, 251, 39);
        frmcolortool->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(frmcolortool));
        // Paints at once, so that ShownImage can be read right after this method.
        frmcolortool->repaint();
    }

    // Pointer input in colour-box coordinates, through the picker's window procedure.
    void Move(int x, int y) { Send(frmcolortool, WM_MOUSEMOVE, BoxLeft + x, BoxTop + y); }
    // The release is sent as down + 1, which holds for the left, right and middle buttons because
    // Windows numbers each button's up message directly after its down message.
    void Press(int x, int y, unsigned down, WPARAM held) {
        Move(x, y);
        Send(frmcolortool, down, BoxLeft + x, BoxTop + y, held);
        Send(frmcolortool, down + 1, BoxLeft + x, BoxTop + y);
    }

    // Forcing the alpha byte leaves only the colour to compare, whatever format the painted image
    // has.
    QRgb Shown(int x, int y) const {
        return frmcolortool->ShownImage().pixel(BoxLeft + x, BoxTop + y) | 0xFF000000u;
    }
    // The file is read on the first call and kept for the whole run, so the image must be in place
    // at that moment.
    static QRgb Palette(int x, int y) {
        static const QImage palette(QCoreApplication::applicationDirPath() + "/images/color.bmp");
        return palette.pixel(x, y) | 0xFF000000u;
    }
};

TEST_F(PickerTest, Palette_SixteenDistinctColoursAtTheCells) {
    const QImage palette(QCoreApplication::applicationDirPath() + "/images/color.bmp");
    // Keeps the pixel reads inside the image: the last cell ends at 150 across and 31 down.
    ASSERT_GE(palette.width(), 154);
    ASSERT_GE(palette.height(), 37);
    QList<QRgb> colours;
    for (int i = 0; i < 16; ++i) {
        const TRect c = Cell(i);
        const QRgb colour = palette.pixel(c.Left, c.Top);
        // One colour over the whole cell.
        for (int y = c.Top; y < c.Bottom; ++y)
            for (int x = c.Left; x < c.Right; ++x)
                ASSERT_EQ(palette.pixel(x, y), colour) << "cell " << i << " at " << x << "," << y;
        // Distinct colours let the other tests tell from the picked colour which cell was hit.
        EXPECT_FALSE(colours.contains(colour)) << "cell " << i;
        colours << colour;
    }
}

TEST_F(PickerTest, Opens_RedSwatchAndThePaletteShown) {
    OpenPicker();
    EXPECT_EQ(frmcolortool->CurColor, clRed);
    EXPECT_EQ(Shown(15, 18), qRgb(255, 0, 0));
    EXPECT_EQ(Shown(2, 5), Palette(2, 5));
    // The middle of a cell may be compared with its corner because a cell has one colour
    // throughout.
    EXPECT_EQ(Shown(Cell(9).Left + 5, Cell(9).Top + 5), Palette(Cell(9).Left, Cell(9).Top));
    EXPECT_TRUE(errors.isEmpty()) << errors.join('\n').toStdString();
}

TEST_F(PickerTest, Hover_FramesTheCellAndMovesStraightToTheNext) {
    OpenPicker();
    // Cells 3 and 4 are neighbours in the first row and 12 lies right below 4, so the frame has to
    // move both sideways and down without leaving the box in between.
    for (int i : {3, 4, 12}) {
        const TRect c = Cell(i);
        Move(c.Left + 5, c.Top + 5);
        TRect hovered;
        ASSERT_TRUE(frmcolortool->HoveringCell(hovered)) << i;
        EXPECT_EQ(hovered, c);
        // The frame is a white ring next to the cell and a border ring outside it. Cell 3 starts
        // at (79, 5), so its border corner is (77, 3). Right and Bottom are already outside, which
        // makes + 1 on that side the match of - 2 on this one.
        EXPECT_EQ(Shown(c.Left - 2, c.Top - 2), HoverBorder) << i;
        EXPECT_EQ(Shown(c.Right + 1, c.Bottom + 1), HoverBorder) << i;
        EXPECT_EQ(Shown(c.Left - 1, c.Top + 4), White) << i;
        // The colour itself stays where it was.
        EXPECT_EQ(Shown(c.Left, c.Top), Palette(c.Left, c.Top)) << i;
    }
    // The earlier cells are no longer framed.
    EXPECT_EQ(Shown(Cell(3).Left - 2, Cell(3).Top - 2), Palette(Cell(3).Left - 2, Cell(3).Top - 2));
    EXPECT_EQ(Shown(Cell(4).Left - 2, Cell(4).Top - 2), Palette(Cell(4).Left - 2, Cell(4).Top - 2));

    // Leaving the box clears the frame.
    Send(frmcolortool, WM_MOUSEMOVE, 10, 10);
    // The move above went to picker x 10, well left of the box at 88, and so was sent without the
    // box offset.
    EXPECT_EQ(Shown(Cell(12).Left - 2, Cell(12).Top - 2),
              Palette(Cell(12).Left - 2, Cell(12).Top - 2));
}

TEST_F(PickerTest, Press_OnACellPicksItsColourWithAnyButton_ElsewhereNothing) {
    OpenPicker();
    frmcapturetool->curEditKind = EkRect;
    // The hits test the cells' limits: cell 8's first pixel is (34, 20) and cell 15's last is
    // (149, 30). The misses fall into the gaps: x 61 lies between cell 1, ending at 60, and cell
    // 2, starting at 64; y 17 lies between the rows at 16 and 20.
    const struct {
        const char* What;
        int X, Y;
        unsigned Down;
        WPARAM Held;
        bool Picks;
    } cases[] = {
        {"cell 7, left button", Cell(7).Left + 5, Cell(7).Top + 5, WM_LBUTTONDOWN, MK_LBUTTON,
         true},
        {"cell 8's corner, right button", Cell(8).Left, Cell(8).Top, WM_RBUTTONDOWN, MK_RBUTTON,
         true},
        {"cell 15's last pixel, middle button", Cell(15).Right - 1, Cell(15).Bottom - 1,
         WM_MBUTTONDOWN, MK_MBUTTON, true},
        {"between cells 1 and 2", Cell(1).Right + 1, Cell(1).Top + 5, WM_LBUTTONDOWN, MK_LBUTTON,
         false},
        {"between the rows", Cell(2).Left + 5, Cell(2).Bottom + 1, WM_LBUTTONDOWN, MK_LBUTTON,
         false},
        {"on the swatch", 15, 18, WM_LBUTTONDOWN, MK_LBUTTON, false},
        {"right of the last column", 151, 10, WM_LBUTTONDOWN, MK_LBUTTON, false},
    };
    for (const auto& c : cases) {
        // Start from a colour the palette does not have.
        frmcolortool->CurColor = 0x00123456;
        frmcapturetool->Rcolor = 0x00123456;
        Press(c.X, c.Y, c.Down, c.Held);
        // The palette pixel has to be converted, since QRgb and TColor hold red and blue in
        // opposite places. A miss must leave the starting colour in both the picker and the
        // toolbar.
        const TColor expected = c.Picks ? RgbToColor(Palette(c.X, c.Y)) : 0x00123456;
        EXPECT_EQ(frmcolortool->CurColor, expected) << c.What;
        EXPECT_EQ(frmcapturetool->Rcolor, expected) << c.What;
        if (c.Picks) {
            EXPECT_EQ(Shown(15, 18), Palette(c.X, c.Y)) << c.What << ": the swatch";
        }
    }
}

TEST_F(PickerTest, Colour_GoesToTheCurrentToolOnly) {
    OpenPicker();
    const struct {
        TEditKind Tool;
        TColor Tfrmcapturetool::*Field;
    } tools[] = {{EkRect, &Tfrmcapturetool::Rcolor},
                 {EkEllipse, &Tfrmcapturetool::ecolor},
                 {EkArrow, &Tfrmcapturetool::ArrowColor},
                 {EkBursh, &Tfrmcapturetool::Bcolor},
                 {EkText, &Tfrmcapturetool::textColor}};
    for (const auto& t : tools) {
        // Puts the toolbar's fields back to their defaults, so the colour picked in the previous
        // round cannot be mistaken for one written now.
        frmcapturetool->FormCreate(frmcapturetool);
        frmcapturetool->curEditKind = t.Tool;
        Press(Cell(7).Left + 5, Cell(7).Top + 5, WM_LBUTTONDOWN, MK_LBUTTON);
        const TColor blue = RgbToColor(Palette(Cell(7).Left, Cell(7).Top));
        for (const auto& other : tools)
            EXPECT_EQ(frmcapturetool->*other.Field, other.Tool == t.Tool ? blue : clRed)
                << int(t.Tool) << " / " << int(other.Tool);
    }
}

TEST_F(PickerTest, SizeButtons_CheckOneAndSetTheCurrentToolsSizeOnly) {
    OpenPicker();
    const struct {
        TEditKind Tool;
        int Tfrmcapturetool::*Field;
        int Small, Middle, Big;
    } tools[] = {{EkRect, &Tfrmcapturetool::RpenSize, 1, 2, 3},
                 {EkEllipse, &Tfrmcapturetool::epensize, 1, 2, 3},
                 {EkArrow, &Tfrmcapturetool::Arrowpensize, 1, 2, 3},
                 {EkBursh, &Tfrmcapturetool::Bpensize, 1, 2, 3},
                 {EkText, &Tfrmcapturetool::TextSize, 9, 12, 16}};
    for (const auto& t : tools) {
        frmcapturetool->FormCreate(frmcapturetool);
        frmcapturetool->curEditKind = t.Tool;
        // Big comes first because no tool has it as its default, so the first click has to change
        // the value. The text tool takes font sizes where the others take pen widths.
        const struct {
            TPNGButton* Button;
            int Value;
        } sizes[] = {{frmcolortool->btnbig, t.Big},
                     {frmcolortool->btnsmall, t.Small},
                     {frmcolortool->btnmiddle, t.Middle}};
        for (const auto& s : sizes) {
            Click(s.Button);
            EXPECT_EQ(frmcapturetool->*t.Field, s.Value) << int(t.Tool);
            for (TPNGButton* b :
                 {frmcolortool->btnsmall, frmcolortool->btnmiddle, frmcolortool->btnbig})
                EXPECT_EQ(b->Checked(), b == s.Button) << int(t.Tool) << " " << s.Value;
        }
        // The other tools keep their defaults.
        Click(frmcolortool->btnbig);
        // The last click was on big, which differs from each default, so a value written to the
        // wrong tool would show up here as 3 or 16.
        for (const auto& other : tools) {
            if (other.Tool != t.Tool) {
                EXPECT_EQ(frmcapturetool->*other.Field, other.Tool == EkText ? 12 : 1)
                    << int(t.Tool) << " / " << int(other.Tool);
            }
        }
    }
}

TEST_F(PickerTest, TextTool_AnOpenTextBoxTakesSizeAndColourAtOnce) {
    OpenPicker();
    // Made by hand because this fixture has no canvas. The box must exist before the clicks, which
    // are expected to change its font as well as the toolbar's stored settings.
    frmtextinput = CreateForm<Tfrmtextinput>(session);
    ASSERT_NE(frmtextinput->Memo1, nullptr);
    frmcapturetool->curEditKind = EkText;

    Click(frmcolortool->btnbig);
    EXPECT_EQ(frmcapturetool->TextSize, 16);
    EXPECT_EQ(frmtextinput->Memo1->Font().Size(), 16);
    Click(frmcolortool->btnsmall);
    EXPECT_EQ(frmtextinput->Memo1->Font().Size(), 9);

    Press(Cell(5).Left + 5, Cell(5).Top + 5, WM_LBUTTONDOWN, MK_LBUTTON);
    const TColor green = RgbToColor(Palette(Cell(5).Left, Cell(5).Top));
    EXPECT_EQ(frmcapturetool->textColor, green);
    EXPECT_EQ(frmtextinput->Memo1->Font().Color, green);
}

TEST_F(PickerTest, MissingPalette_ErrorBoxPickerStillShownSizesStillWork) {
    // Has to come before the picker is created, or it would find the image. Palette here names the
    // fixture's type and not the method above, because C++ ignores functions when looking up a
    // name in front of ::.
    PlacePalette(Palette::Missing);
    OpenPicker();
    // Exactly one message, even though the picker was shown and then painted again. The test stops
    // otherwise, as the next line reads the first entry.
    ASSERT_EQ(errors.size(), 1);
    EXPECT_TRUE(errors[0].contains("color.bmp")) << errors[0].toStdString();
    EXPECT_TRUE(frmcolortool->Showing());

    // Neither palette nor swatch, only the skin beneath; and no cell reacts.
    const auto skin = [](int x, int y) {
        // Reads the skin at the same window position that Shown reads, so equal pixels mean that
        // nothing was painted over it.
        return frmcolortool->QuillForm1->Mask().Image().pixel(BoxLeft + x, BoxTop + y) |
               0xFF000000u;
    };
    EXPECT_EQ(Shown(15, 18), skin(15, 18));
    EXPECT_EQ(Shown(Cell(7).Left + 5, Cell(7).Top + 5), skin(Cell(7).Left + 5, Cell(7).Top + 5));
    frmcapturetool->curEditKind = EkRect;
    Press(Cell(7).Left + 5, Cell(7).Top + 5, WM_LBUTTONDOWN, MK_LBUTTON);
    // The field still has its default red, so the press on a cell's place changed nothing.
    EXPECT_EQ(frmcapturetool->Rcolor, clRed);

    Click(frmcolortool->btnbig);
    EXPECT_EQ(frmcapturetool->RpenSize, 3);
    EXPECT_TRUE(frmcolortool->btnbig->Checked());
}

// The skins' masks are what the stored outlines were taken from: scanning them gives the
// stored regions, and the forms apply those.
TEST_F(PickerTest, Skins_MasksScanToTheStoredRegions) {
    OpenPicker();
    const struct {
        TBitmapForm* Skin;
        const Toolbar& Stored;
    } skins[] = {{frmcapturetool->QuillForm1, Toolbars[0]},
                 {frmcolortool->QuillForm1, Toolbars[1]}};
    for (const auto& s : skins) {
        ASSERT_NE(s.Skin, nullptr);
        EXPECT_EQ(s.Skin->Mask().Width(), s.Stored.MaskWidth) << s.Stored.Name;
        EXPECT_EQ(s.Skin->Mask().Height(), s.Stored.MaskHeight) << s.Stored.Name;
        // The size is passed explicitly because region data is binary and may contain zero bytes.
        const QByteArray stored(reinterpret_cast<const char*>(s.Skin->RgnData().Buffer()),
                                s.Skin->RgnData().Size());
        // The first four bytes of the stored data are not part of the buffer, so both comparisons
        // leave them out.
        EXPECT_EQ(stored, s.Stored.Stored.mid(4)) << s.Stored.Name;
        TRgnData scanned;
        // The check above covers the region the form loaded; this one derives it again from the
        // mask. A skin image changed without its stored region fails here.
        BitmapToRgnData(s.Skin->Mask(), clFuchsia, scanned);
        EXPECT_EQ(QByteArray(reinterpret_cast<const char*>(scanned.Buffer()), scanned.Size()),
                  s.Stored.Stored.mid(4))
            << s.Stored.Name;
    }
}

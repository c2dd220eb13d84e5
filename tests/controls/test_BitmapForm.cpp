// The shaped-window control and its graphic control bases on Qt's offscreen platform: the
// stored regions of the tool bars byte for byte, the mask scan's edges, the RgnData stream
// against hostile data, the move on a left press, update counting and transparent paints.

#include "controls/BitmapForm.h"
#include "platform/ui/FormResource.h"
#include "tests/controls/ToolbarForms.h"

#include <QHelpEvent>
#include <QMouseEvent>
#include <QTemporaryDir>
#include <QTest>
#include <QToolTip>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <memory>

namespace {

// Checks the shaped-window control from its stored bytes to the shape the window ends up with.
// Helpers turn a block of region data, a mask bitmap and a window region into plain lists of
// rectangles, so the steps between them can be compared: scanning a mask fills the block, the
// stream carries it behind a four-byte length, and UpdateRegion puts it on the form. Later tests
// send mouse, paint and tooltip events through the form, since the controls under test are drawn
// and driven by it. Forms are shown and exposed before tests rely on painting or pointer
// positions.
QByteArray Bytes(const TRgnData& data) {
    return QByteArray(reinterpret_cast<const char*>(data.Buffer()), data.Size());
}

// The size is set first so that the copy has room for the whole array. This fills the block
// directly, past the control's setters and its stream, so a test that wants the window to follow
// must call UpdateRegion itself.
void SetBytes(TRgnData& data, const QByteArray& bytes) {
    data.SetSize(int(bytes.size()));
    std::memcpy(data.Buffer(), bytes.constData(), size_t(bytes.size()));
}

QImage Fuchsia(int w, int h) {
    QImage image(w, h, QImage::Format_RGB32);
    image.fill(qRgb(255, 0, 255));
    return image;
}

// A mask of the given size whose skin (any colour but fuchsia, varying) covers the rectangles.
std::unique_ptr<TBitmap> MaskOf(int w, int h, const std::vector<TRect>& skin) {
    // Right and Bottom are exclusive. Blue stays 90 while fuchsia needs 255, so no skin pixel can
    // be taken for the transparent colour; the pixel at (3, 2), for instance, becomes (3, 14, 90).
    QImage image = Fuchsia(w, h);
    for (const TRect& r : skin)
        for (int y = r.Top; y < r.Bottom; ++y)
            for (int x = r.Left; x < r.Right; ++x)
                image.setPixel(x, y, qRgb(x % 200, y * 7 % 256, 90));
    auto bitmap = std::make_unique<TBitmap>();
    bitmap->SetImage(image);
    return bitmap;
}

std::vector<TRect> Rects(const QRegion& region) {
    std::vector<TRect> rects;
    // QRect's right() and bottom() name the last pixel inside, while TRect's edges lie one past
    // it. A QRect at 2 with width 26 has right() 27 and becomes Right 28.
    for (const QRect& r : region)
        rects.push_back({r.left(), r.top(), r.right() + 1, r.bottom() + 1});
    return rects;
}

std::vector<TRect> Rects(const TRgnData& data) {
    // Decodes the block through the same call that accepts or rejects region data, so a comparison
    // of rectangles also proves that the header is valid.
    HRGN region = ExtCreateRegion(nullptr, std::uint32_t(data.Size()),
                                  reinterpret_cast<const RGNDATA*>(data.Buffer()));
    // A rejected block yields an empty list, which a caller cannot tell from a region without
    // rectangles.
    if (!region)
        return {};
    // The rectangles are taken out before the region is deleted; the handle belongs to this
    // function from its creation on.
    std::vector<TRect> rects = region->Rects();
    DeleteObject(region);
    return rects;
}

} // namespace

// Stands outside the unnamed namespace because gtest finds it by argument-dependent lookup, which
// searches the namespace of TRect and ignores the implicit using-directive of an unnamed one.
void PrintTo(const TRect& r, std::ostream* os) {
    *os << "(" << r.Left << ", " << r.Top << ", " << r.Right << ", " << r.Bottom << ")";
}

namespace {

class StoredRegionTest : public testing::TestWithParam<Toolbar> {
protected:
    // Registered once, before the tests run, because the second one has the control created from a
    // form resource rather than by its constructor.
    static void SetUpTestSuite() { RegisterComponentClass(&TBitmapForm::staticMetaObject); }
};

// Stored holds the stream form: a four-byte length, then the block. The control's data is the
// block alone, hence mid(4), while WriteRgnData must put the length back in front. Hex strings
// make a differing byte readable in the failure text.
TEST_P(StoredRegionTest, ScanningTheMask_YieldsTheStoredBlockByteForByte) {
    const Toolbar& t = GetParam();
    TBitmapForm control(nullptr);
    control.SetMask(*MaskOf(t.MaskWidth, t.MaskHeight, t.Rects));
    EXPECT_EQ(Bytes(control.RgnData()).toHex(), t.Stored.mid(4).toHex());
    TMemoryStream written;
    control.WriteRgnData(written);
    EXPECT_EQ(written.Data().toHex(), t.Stored.toHex());
}

TEST_P(StoredRegionTest, ReadFromTheFormResource_TheWindowTakesTheThreeRectangles) {
    const Toolbar& t = GetParam();
    ShapedForm form(nullptr);
    ReadFormResource(&form, Resource(t, t.Stored.toHex()));
    // The checks below dereference this pointer, so a form read without its control must end the
    // test here.
    ASSERT_NE(form.QuillForm1, nullptr);
    EXPECT_EQ(form.BorderStyle(), bsNone);
    EXPECT_EQ(form.QuillForm1->BoundsRect(), Rect(0, 0, t.ControlWidth, t.ControlHeight));
    EXPECT_EQ(Bytes(form.QuillForm1->RgnData()), t.Stored.mid(4));
    EXPECT_THAT(Rects(form.mask()), testing::ElementsAreArray(t.Rects));
}

INSTANTIATE_TEST_SUITE_P(Toolbars, StoredRegionTest, testing::ValuesIn(Toolbars),
                         [](const auto& info) { return std::string(info.param.Name); });

// The mask read with the form (past its setter) is not scanned: the stored block stays.
TEST(BitmapFormResourceTest, MaskPictureLoaded_NotScanned) {
    RegisterComponentClass(&TBitmapForm::staticMetaObject);
    QTemporaryDir dir;
    const QString mask = dir.filePath("mask.bmp");
    ASSERT_TRUE(MaskOf(20, 10, {{0, 0, 20, 10}})->Image().save(mask));
    // The first word is the length, 48: a 32-byte header and one 16-byte rectangle. The header
    // words are its size 32, type 1, count 1, rectangle bytes 16 and the bounds (3, 3, 6, 6); the
    // same rectangle follows as data.
    const QByteArray oneRect = Words({48, 32, 1, 1, 16, 3, 3, 6, 6, 3, 3, 6, 6});
    ShapedForm form(nullptr);
    // The extra text closes the object that precedes it and opens a "pictures" object, leaving the
    // last brace to the surrounding resource text.
    ReadFormResource(&form, Resource(Toolbars[0], oneRect.toHex(),
                                     QStringLiteral(R"(}, "pictures": {"Mask": "%1")").arg(mask)));
    // The width proves that the picture did arrive. Had it been scanned, the full skin of 20 by 10
    // would have replaced the stored (3, 3, 6, 6) by (0, 0, 19, 10).
    EXPECT_EQ(form.QuillForm1->Mask().Width(), 20);
    EXPECT_EQ(Bytes(form.QuillForm1->RgnData()), oneRect.mid(4));
    EXPECT_THAT(Rects(form.mask()), testing::ElementsAre(Rect(3, 3, 6, 6)));
}

// ---- The scan's edges ---------------------------------------------------------------

struct ScanCase {
    const char* Name;
    std::vector<const char*> Rows; // 'o' skin, '.' fuchsia
    TColor Transparent;
    std::vector<TRect> Rects; // empty: the data stay as they were
};

class ScanTest : public testing::TestWithParam<ScanCase> {};

TEST_P(ScanTest, RunsBecomeMergedBands) {
    const ScanCase& c = GetParam();
    // The width comes from the first row, so the rows of a case must be equally long.
    const int w = int(std::strlen(c.Rows.front())), h = int(c.Rows.size());
    QImage image = Fuchsia(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            if (c.Rows[size_t(y)][x] == 'o')
                image.setPixel(x, y, qRgb(240, 240, 240));
    TBitmap mask;
    mask.SetImage(image);
    TRgnData data;
    // Twelve bytes that form no valid region. They show whether a scan without a result really
    // leaves its output alone instead of clearing it.
    const QByteArray before = Words({7, 8, 9});
    SetBytes(data, before);
    BitmapToRgnData(mask, c.Transparent, data);
    if (c.Rects.empty())
        EXPECT_EQ(Bytes(data), before);
    else
        EXPECT_THAT(Rects(data), testing::ElementsAreArray(c.Rects));
}

// A run ends at the last column without including it, so five skin pixels give Right 4 and a run
// starting in the last column gives nothing. In EqualBandsMerged, rows 0 and 1 have the same runs
// and become one band from 0 to 2. Row 2 differs and starts its own band, and the empty row 3
// keeps row 4 from joining it.
INSTANTIATE_TEST_SUITE_P(
    Masks, ScanTest,
    testing::Values(
        ScanCase{
            "OpaqueLastColumn_OnePixelNarrower", {"ooooo", "ooooo"}, clFuchsia, {{0, 0, 4, 2}}},
        ScanCase{"OnePixelWide_NoRegion", {"o", "o", "o"}, clFuchsia, {}},
        ScanCase{"AllTransparent_NoRegion", {"....", "...."}, clFuchsia, {}},
        ScanCase{"RunsSplitByTransparentPixels",
                 {"oo.o.oo"},
                 clFuchsia,
                 {{0, 0, 2, 1}, {3, 0, 4, 1}, {5, 0, 6, 1}}},
        ScanCase{"LastColumnRunNeverAdded", {"...o"}, clFuchsia, {}},
        ScanCase{"EqualBandsMerged",
                 {"oo.oo", "oo.oo", "ooooo", ".....", "ooooo"},
                 clFuchsia,
                 {{0, 0, 2, 2}, {3, 0, 4, 2}, {0, 2, 4, 3}, {0, 4, 4, 5}}},
        ScanCase{"SystemColourMatchesNoPixel", {"oo", "oo"}, clBtnFace, {{0, 0, 1, 2}}}),
    [](const auto& info) { return std::string(info.param.Name); });

TEST(BitmapFormTest, MaskColorSetToItsValue_DoesNotScan) {
    TBitmapForm control(nullptr);
    // Loading suppresses the scan in SetMask, which leaves a control with a mask but no region
    // data. That state makes a later scan visible.
    control.SetLoading(true);
    control.SetMask(*MaskOf(6, 3, {{0, 0, 6, 3}}));
    control.SetLoading(false);
    EXPECT_EQ(control.RgnData().Size(), 0);
    // Fuchsia is already the mask colour of a new control, so the setter finds no change and the
    // data stays empty.
    control.SetMaskColor(clFuchsia);
    EXPECT_EQ(control.RgnData().Size(), 0);
    // A real change scans the mask that was set while loading. No pixel is black, so all six
    // columns are skin and the region is five wide, three high.
    control.SetMaskColor(clBlack);
    EXPECT_THAT(Rects(control.RgnData()), testing::ElementsAre(Rect(0, 0, 5, 3)));
}

// ---- The RgnData stream ---------------------------------------------------------------

TEST(RgnDataStreamTest, EmptyData_WrittenAsFourZeroBytesAndReadBackLeavesTheData) {
    TBitmapForm control(nullptr);
    TMemoryStream written;
    control.WriteRgnData(written);
    EXPECT_EQ(written.Data(), QByteArray(4, '\0'));

    // With data in place, reading a zero length must not clear it: zero means nothing to read, not
    // an empty region to store.
    SetBytes(control.RgnData(), Toolbars[0].Stored.mid(4));
    control.ReadBinaryProperty("RgnData", written.Data());
    EXPECT_EQ(Bytes(control.RgnData()), Toolbars[0].Stored.mid(4));
}

struct HostileCase {
    const char* Name;
    // The complete stream, including its leading length word, so that the length itself can be
    // wrong.
    QByteArray Payload;
};

class HostileStreamTest : public testing::TestWithParam<HostileCase> {
protected:
    static void SetUpTestSuite() { RegisterComponentClass(&TBitmapForm::staticMetaObject); }
};

// What the stream cannot hold is refused before anything changes.
TEST_P(HostileStreamTest, Refused_DataAndShapeUnchanged) {
    ShapedForm form(nullptr);
    const Toolbar& t = Toolbars[0];
    // Starts from a form with a valid region and shape, so that a partial change by the refused
    // read would show in either.
    ReadFormResource(&form, Resource(t, t.Stored.toHex()));
    TBitmapForm& control = *form.QuillForm1;
    try {
        control.ReadBinaryProperty("RgnData", GetParam().Payload);
        FAIL() << "no error";
    } catch (const EReadError& error) {
        EXPECT_EQ(error.Message(), "Stream read error");
    }
    EXPECT_EQ(Bytes(control.RgnData()), t.Stored.mid(4));
    EXPECT_THAT(Rects(form.mask()), testing::ElementsAreArray(t.Rects));

    // The same payload takes the path through the form reader, which wraps the stream's message
    // with the component and property names.
    ShapedForm other(nullptr);
    try {
        ReadFormResource(&other, Resource(t, GetParam().Payload.toHex()));
        FAIL() << "no error";
    } catch (const Exception& error) {
        EXPECT_EQ(error.Message(), "Error reading QuillForm1.RgnData: Stream read error");
    }
}

// Each length disagrees with what follows, or is itself incomplete: two bytes where four are
// needed, -1, the largest int before only 8 bytes, and 80 before the 10 bytes that remain of a
// stream cut to 14.
INSTANTIATE_TEST_SUITE_P(Payloads, HostileStreamTest,
                         testing::Values(HostileCase{"ShorterThanN", QByteArray::fromHex("0100")},
                                         HostileCase{"NegativeN", Words({-1, 32, 1, 0, 0})},
                                         HostileCase{"HugeN", Words({0x7FFFFFFF, 32, 1})},
                                         HostileCase{"NBeyondTheBytesPresent",
                                                     Words({80, 32, 1, 3, 48}).left(14)}),
                         [](const auto& info) { return std::string(info.param.Name); });

struct BadBlockCase {
    const char* Name;
    // The block without a length word; the test prepends the true length, so the stream read
    // succeeds and only the region decoding can object.
    QByteArray Block;
};

class BadBlockTest : public testing::TestWithParam<BadBlockCase> {};

// A block that is read whole but is no region: the window loses its shape, nothing is read
// past the block (the sanitizers watch the exact-size buffer).
TEST_P(BadBlockTest, ReadWhole_WindowBecomesRectangular) {
    ShapedForm form(nullptr);
    TBitmapForm* control = new TBitmapForm(&form);
    control->SetParent(&form);
    // A valid shape comes first, because an empty mask at the end would prove nothing if the form
    // had never had one.
    SetBytes(control->RgnData(), Toolbars[0].Stored.mid(4));
    control->UpdateRegion();
    ASSERT_FALSE(form.mask().isEmpty());

    const QByteArray& block = GetParam().Block;
    control->ReadBinaryProperty("RgnData", Words({block.size()}) + block);
    EXPECT_EQ(Bytes(control->RgnData()), block);
    // The bytes were stored unchanged even though they are no region. It is applying them that
    // fails, and the old shape must go rather than linger beside data it no longer matches.
    control->UpdateRegion();
    EXPECT_TRUE(form.mask().isEmpty());

    std::vector<std::uint8_t> exact(block.begin(), block.end());
    EXPECT_EQ(ExtCreateRegion(nullptr, std::uint32_t(exact.size()),
                              reinterpret_cast<const RGNDATA*>(exact.data())),
              nullptr);
}

// The huge values aim at 32-bit sums that wrap. 0xFFFFFFFF rectangles of 16 bytes plus a header of
// 32 come to 16, and a header of 0xFFFFFFF0 plus one rectangle comes to 0; both would seem to fit
// the 48 bytes present. In the last case the height is 9 + 2147483647 = 2147483656, above the
// largest int.
INSTANTIATE_TEST_SUITE_P(
    Blocks, BadBlockTest,
    testing::Values(
        BadBlockCase{"CountBeyondTheSize", Words({32, 1, 5, 80, 0, 0, 9, 9, 0, 0, 9, 9})},
        BadBlockCase{"HugeCount", Words({32, 1, 0xFFFFFFFF, 16, 0, 0, 9, 9, 0, 0, 9, 9})},
        BadBlockCase{"HugeHeaderSize", Words({0xFFFFFFF0, 1, 1, 16, 0, 0, 9, 9, 0, 0, 9, 9})},
        BadBlockCase{"NotRectangles", Words({32, 2, 1, 16, 0, 0, 9, 9, 0, 0, 9, 9})},
        BadBlockCase{"ShorterThanTheHeader", Words({32, 1})},
        // A rectangle whose height does not fit an int.
        BadBlockCase{"CoordinateBeyondTheRegionSpace",
                     Words({32, 1, 1, 16, 0, 0, 9, 9, 0, -2147483647, 9, 9})}),
    [](const auto& info) { return std::string(info.param.Name); });

// ---- Parent and moving --------------------------------------------------------------

TEST(BitmapFormTest, NonFormParent_RefusedAndTheControlStays) {
    TForm form(nullptr);
    QWidget panel;
    TBitmapForm* control = new TBitmapForm(&form);
    control->SetParent(&form);
    EXPECT_EQ(form.BorderStyle(), bsNone);
    try {
        control->SetParent(&panel);
        FAIL() << "no error";
    } catch (const Exception& error) {
        EXPECT_EQ(error.Message(), "requires a FORM as parent!");
    }
    // The refusal comes before the old parent is let go, so a failed call leaves the control where
    // it was. A null parent is no error and simply detaches it.
    EXPECT_EQ(control->Parent(), &form);
    control->SetParent(nullptr);
    EXPECT_EQ(control->Parent(), nullptr);
}

TEST(BitmapFormTest, NewControl_FillsItsFormTransparentWithFuchsiaMask) {
    TForm form(nullptr);
    form.SetBounds(0, 0, 40, 30);
    TBitmapForm* control = new TBitmapForm(&form);
    EXPECT_TRUE(control->CanMove());
    EXPECT_EQ(control->MaskColor(), clFuchsia);
    EXPECT_TRUE(control->Transparent());
    EXPECT_FALSE(control->ControlStyle() & csOpaque);
    EXPECT_EQ(control->Align(), alClient);
    // The alignment takes effect on parenting: the control fills the 40 by 30 form without bounds
    // of its own, and follows when the shown form is resized.
    control->SetParent(&form);
    EXPECT_EQ(control->BoundsRect(), Rect(0, 0, 40, 30));
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    form.SetBounds(0, 0, 50, 35);
    EXPECT_EQ(control->BoundsRect(), Rect(0, 0, 50, 35));
}

struct MoveCase {
    const char* Name;
    bool CanMove;
    // How far the form is expected to travel from its position before the press.
    QPoint Moved;
};

class MoveTest : public testing::TestWithParam<MoveCase> {};

// Offscreen there is no window manager: the form follows the pointer until the release.
TEST_P(MoveTest, LeftPressOnTheSkin) {
    TForm form(nullptr);
    form.SetBounds(100, 100, 60, 40);
    TBitmapForm* control = new TBitmapForm(&form);
    control->SetParent(&form);
    control->SetCanMove(GetParam().CanMove);
    int downs = 0;
    control->OnMouseDown = [&](TObject* sender, TMouseButton button, TShiftState, int x, int y) {
        EXPECT_EQ(sender, control);
        EXPECT_EQ(button, mbLeft);
        EXPECT_EQ(QPoint(x, y), QPoint(10, 10));
        ++downs;
    };
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    // Taken after the window is exposed, so that placement on showing does not count as movement.
    const QPoint start = form.pos();
    // The global position is built from the starting point, not from where the form is now. The
    // pointer's path therefore stays fixed while the form moves under it: from (10, 10) to (50,
    // 30) is the expected (40, 20).
    const auto send = [&](QEvent::Type type, QPoint local, Qt::MouseButtons held) {
        QMouseEvent event(type, local, start + local, Qt::LeftButton, held, Qt::NoModifier);
        QApplication::sendEvent(&form, &event);
    };
    send(QEvent::MouseButtonPress, {10, 10}, Qt::LeftButton);
    send(QEvent::MouseMove, {50, 30}, Qt::LeftButton);
    send(QEvent::MouseButtonRelease, {50, 30}, Qt::NoButton);
    // A move after the release. If the form still followed the pointer, it would end at (45, 25)
    // instead of (40, 20).
    send(QEvent::MouseMove, {55, 35}, Qt::NoButton);
    QCoreApplication::processEvents();
    // The handler runs once whether or not the press also starts a move.
    EXPECT_EQ(downs, 1);
    EXPECT_EQ(form.pos() - start, GetParam().Moved);
}

INSTANTIATE_TEST_SUITE_P(CanMove, MoveTest,
                         testing::Values(MoveCase{"True", true, {40, 20}},
                                         MoveCase{"False", false, {0, 0}}),
                         [](const auto& info) { return std::string(info.param.Name); });

// ---- The bases: update counting, component messages, transparent paints ---------------

class CountingControl : public TKivGraphicImageControl {
public:
    using TKivGraphicImageControl::TKivGraphicImageControl;
    int Paints = 0;

protected:
    // Counts first, then draws the background and the inherited content, so a paint is counted
    // even if nothing visible changes.
    void Paint() override {
        ++Paints;
        PaintBackground();
        TKivGraphicImageControl::Paint();
    }
};

class BasesTest : public testing::Test {
protected:
    void SetUp() override {
        Form = std::make_unique<TForm>(nullptr);
        Form->SetBounds(0, 0, 60, 40);
        // Background is read at paint time. A test can change it and see the new colour only where
        // the form has really painted again.
        Form->OnPaint = [this](TObject*) {
            Form->Canvas().Brush.Color = Background;
            Form->Canvas().FillRect({0, 0, 60, 40});
        };
        Control = new CountingControl(Form.get());
        Control->SetParent(Form.get());
        Control->SetBounds(10, 10, 20, 20);
        Form->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(Form.get()));
        // Paints once and then resets the counter, so the paints caused by creating and showing
        // the form are not charged to a test.
        Form->repaint();
        Control->Paints = 0;
    }
    // Forces the alpha byte to opaque, so that pixels can be compared with full ARGB constants
    // whatever alpha the image holds.
    QRgb Shown(int x, int y) const { return Form->ShownImage().pixel(x, y) | 0xFF000000u; }

    std::unique_ptr<TForm> Form;
    CountingControl* Control = nullptr;
    TColor Background = 0x00FF00;
};

// No events are processed between the calls, so the single repaint has to happen inside EndUpdate.
// In the second half one of two nested updates is still open and nothing has changed, so the count
// stays at 1.
TEST_F(BasesTest, ChangedInsideBeginUpdate_OneRepaintAtEndUpdate) {
    Control->BeginUpdate();
    Control->Changed();
    Control->Changed();
    EXPECT_EQ(Control->Paints, 0);
    Control->EndUpdate();
    EXPECT_EQ(Control->Paints, 1);

    Control->BeginUpdate();
    Control->BeginUpdate();
    Control->EndUpdate();
    EXPECT_EQ(Control->Paints, 1);
}

TEST_F(BasesTest, WhileLoading_NoRepaintAndBoundsLeftAlone) {
    // Aligned before loading starts, so that the bounds set during loading contradict the
    // alignment. They hold until BoundsChanged is called with loading over.
    Control->SetAlign(alClient);
    Control->SetLoading(true);
    Control->SetBounds(5, 5, 10, 10);
    Control->Changed();
    Control->BoundsChanged();
    EXPECT_EQ(Control->BoundsRect(), Rect(5, 5, 15, 15));
    EXPECT_EQ(Control->Paints, 0);
    Control->SetLoading(false);
    // Aligned now: the bounds changed, so no redraw of its own.
    Control->BoundsChanged();
    EXPECT_EQ(Control->BoundsRect(), Rect(0, 0, 60, 40));
    // The next call finds the control already filling the form. With no bounds to change, it must
    // redraw by itself, once.
    const int paints = Control->Paints;
    Control->BoundsChanged();
    EXPECT_EQ(Control->Paints, paints + 1);
}

TEST_F(BasesTest, AutoSizeChanged_RedrawsWhenTheBoundsStay) {
    const std::vector<std::pair<bool, TAlign>> cases = {
        {false, alNone}, {true, alNone}, {true, alTop}, {true, alCustom}};
    for (const auto& [autoSize, align] : cases) {
        Control->SetAutoSize(autoSize);
        Control->SetAlign(align);
        // Read after the two setters, whose own repaints must not be counted.
        const int paints = Control->Paints;
        Control->AutoSizeChanged();
        EXPECT_EQ(Control->Paints, paints + 1) << autoSize << " " << align;
    }
}

TEST_F(BasesTest, ComponentMessages_RaiseTheFourEvents) {
    std::vector<std::string> events;
    const auto record = [&](const char* name) {
        // The name is captured by value because it is a parameter of record, which has returned
        // long before the handler runs; the list outlives the handlers' use and is captured by
        // reference.
        return [&events, name, this](TObject* sender) {
            EXPECT_EQ(sender, Control);
            events.push_back(name);
        };
    };
    Control->OnMouseEnter = record("enter");
    Control->OnMouseLeave = record("leave");
    Control->OnFontChanged = record("font");
    Control->OnTextChanged = record("text");
    // The points are in the form's coordinates. The control covers 10 to 30 both ways, so (15, 15)
    // enters it and (50, 35) leaves it, and the form has to derive both events from plain moves.
    TMessage move{WM_MOUSEMOVE, 0, MakePointLParam(15, 15), 0};
    Form->Perform(move);
    move.LParam = MakePointLParam(50, 35);
    Form->Perform(move);
    Control->SetFontName("Tahoma");
    Control->SetCaption("x");
    EXPECT_EQ(events, (std::vector<std::string>{"enter", "leave", "font", "text"}));
}

TEST_F(BasesTest, Transparent_CapturesWhatTheFormPaintedAndReusesItOnItsOwnRedraw) {
    // The first paint after creation captures: no overlay yet, so Changed stays capturing.
    CountingControl fresh(nullptr);
    fresh.SetTransparent(true);
    EXPECT_TRUE(fresh.RefreshOverlay());
    EXPECT_FALSE(fresh.ControlStyle() & csOpaque);

    // These are ARGB values, while Background is a TColor with red in its low byte: 0xFF0000 is
    // blue there and 0xFFFF0000 is red here.
    constexpr QRgb Green = 0xFF00FF00, Blue = 0xFF0000FF, Red = 0xFFFF0000;
    Control->SetTransparent(true);
    Form->repaint();
    EXPECT_EQ(Shown(15, 15), Green);
    EXPECT_FALSE(Control->Overlay().Empty());

    // The control's own redraw enters the cached state and paints opaque...
    Background = 0xFF0000;
    // Holds back the repaint, so that the state between Changed and the paint can be looked at.
    // The paint itself switches back to capturing.
    Control->BeginUpdate();
    Control->Changed();
    EXPECT_FALSE(Control->RefreshOverlay());
    EXPECT_TRUE(Control->ControlStyle() & csOpaque);
    Control->EndUpdate();
    // ...over the cached background; its paint re-arms the capture.
    EXPECT_EQ(Shown(15, 15), Green);
    EXPECT_TRUE(Control->RefreshOverlay());
    EXPECT_FALSE(Control->ControlStyle() & csOpaque);
    // A paint the form starts captures afresh.
    Form->repaint();
    EXPECT_EQ(Shown(15, 15), Blue);

    Control->SetTransparent(false);
    EXPECT_TRUE(Control->ControlStyle() & csOpaque);
    Control->SetColor(clRed);
    Form->repaint();
    EXPECT_EQ(Shown(15, 15), Red);
    // A point outside the control still shows the form's paint, so the red is confined to the
    // control's bounds.
    EXPECT_EQ(Shown(5, 5), Blue);
}

TEST(BitmapFormPaintTest, MaskDrawnAtTheControlsOrigin) {
    TForm form(nullptr);
    form.SetBounds(0, 0, 30, 20);
    TBitmapForm* control = new TBitmapForm(&form);
    control->SetParent(&form);
    control->SetMask(*MaskOf(30, 20, {{2, 2, 28, 18}}));
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    form.repaint();
    // Image comparison also takes the format into account, so the shown picture is brought to the
    // mask's RGB32 first. The fuchsia border is compared too: the mask is drawn whole, and only
    // the window shape hides its edge.
    const QImage shown = form.ShownImage().copy(0, 0, 30, 20).convertToFormat(QImage::Format_RGB32);
    EXPECT_EQ(shown, control->Mask().Image());
    EXPECT_THAT(Rects(form.mask()), testing::ElementsAre(Rect(2, 2, 28, 18)));
}

TEST(BitmapFormHintTest, HintShownAsTooltipWhenTheControlOrItsFormSaysSo) {
    TForm form(nullptr);
    form.SetBounds(0, 0, 40, 30);
    TBitmapForm* control = new TBitmapForm(&form);
    control->SetParent(&form);
    control->SetHint("Drag me");
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    // Sends the request to the form, as the control has to be found at that point, and returns an
    // empty string when no tooltip is up.
    const auto ask = [&] {
        QHelpEvent help(QEvent::ToolTip, {5, 5}, form.mapToGlobal(QPoint(5, 5)));
        QApplication::sendEvent(&form, &help);
        return QToolTip::isVisible() ? QToolTip::text() : QString();
    };
    EXPECT_EQ(ask(), ""); // ParentShowHint, and the form shows none
    form.SetShowHint(true);
    control->SetShowHint(false);
    EXPECT_EQ(ask(), ""); // its own say
    // Following the parent again drops the control's own refusal, and the form's setting, still
    // true, decides.
    control->SetParentShowHint(true);
    EXPECT_EQ(ask(), "Drag me");
    // The tooltip is shared by the whole program and would otherwise stay up for later tests.
    QToolTip::hideText();
}

} // namespace

// The image push-button on a form, driven by the form's mouse messages and checked by the
// pixels the form shows; and the disabled image it makes.

#include "controls/pngextra.h"
#include "platform/ui/FormResource.h"
#include "platform/ui/Forms.h"

#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <vector>

namespace {

// Checks an image button from the outside: tests set images or properties, send window messages to
// the parent form in form coordinates, then repaint the form and compare single pixels or whole
// crops with values computed here. The fixtures build on one another, so the base set-up, which
// makes the form and button and waits until the window is exposed, has to run before a derived one
// touches the button. Expected colours come from the same small blend helper in the plain and the
// joined drawing tests. The later tests call the disabled-image function directly on bare images,
// and the last one loads a button from a JSON form resource.
constexpr QRgb White = 0xFFFFFFFF;
// QRgb is laid out as 0xAARRGGBB. The constants carry a full alpha byte, so a pixel must have its
// alpha forced to 0xFF before it is compared with them for equality.
constexpr QRgb Red = 0xFFFF0000;
constexpr QRgb Green = 0xFF00FF00;
constexpr QRgb Blue = 0xFF0000FF;

// Builds an image of one colour by writing the rows directly. Colour and alpha live in separate
// rows here: three bytes per pixel in one, one byte per pixel in the other.
TPngImage Solid(int w, int h, QRgb rgb, std::uint8_t alpha = 255) {
    TPngImage image;
    image.CreateBlank(COLOR_RGBALPHA, 8, w, h);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            // The colour bytes of a pixel are stored blue, green, red, so pixel x starts at byte 3
            // * x with its blue value.
            image.Scanline(y)[3 * x] = std::uint8_t(qBlue(rgb));
            image.Scanline(y)[3 * x + 1] = std::uint8_t(qGreen(rgb));
            image.Scanline(y)[3 * x + 2] = std::uint8_t(qRed(rgb));
            image.AlphaScanline(y)[x] = alpha;
        }
    }
    return image;
}

// src over dst with the source's alpha, as a premultiplied blend gives it.
QRgb Over(QRgb dst, QRgb src, int alpha) {
    // Adding 127 before dividing by 255 rounds to the nearest value instead of down. Red at alpha
    // 85 over white gives green (0 * 85 + 255 * 170 + 127) / 255 = 170, while the red channel
    // stays 255.
    const auto mix = [&](int s, int d) { return (s * alpha + d * (255 - alpha) + 127) / 255; };
    return qRgb(mix(qRed(src), qRed(dst)), mix(qGreen(src), qGreen(dst)),
                mix(qBlue(src), qBlue(dst)));
}

// Compares channel by channel and ignores alpha. The small tolerance absorbs rounding differences
// between the integer blend above and the one the painter uses; it is far too small to confuse two
// of the test colours.
bool Near(QRgb a, QRgb b, int tolerance = 2) {
    return std::abs(qRed(a) - qRed(b)) <= tolerance &&
           std::abs(qGreen(a) - qGreen(b)) <= tolerance &&
           std::abs(qBlue(a) - qBlue(b)) <= tolerance;
}

// Drops the alpha byte and pads to six digits, so that blue prints as 0000ff in a failure message
// and not as ff.
std::string Hex(QRgb c) {
    return QString::number(c & 0xFFFFFF, 16).rightJustified(6, '0').toStdString();
}

// Counts the button's paints.
class CountingButton : public TPNGButton {
public:
    using TPNGButton::TPNGButton;
    // Grows with paints caused by a form repaint too, so a test must read it right before the call
    // it measures.
    int Paints = 0;

protected:
    void Paint() override {
        ++Paints;
        TPNGButton::Paint();
    }
};

// A white form with one button at (10, 10).
class ButtonTest : public testing::Test {
protected:
    void SetUp() override {
        // The form is held by the fixture, while the button is created with the form as its owner
        // and is only pointed to. Nothing here deletes the button separately.
        Form = std::make_unique<TForm>(nullptr);
        Form->SetColor(clWhite);
        Form->SetBounds(0, 0, 100, 50);
        Button = new CountingButton(Form.get());
        Button->SetParent(Form.get());
        // Covers columns and rows 10 to 32 of the form, which puts the middle pixel at 10 + 11 =
        // 21.
        Button->SetBounds(10, 10, 23, 23);
        Form->show();
        // Pixels are read back from the shown form, so the test stops here if the window never
        // appears.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(Form.get()));
    }

    // Repaints before reading, so the pixel reflects the button's present state even if nothing
    // has asked for a paint yet. Forcing the alpha byte to 0xFF lets the result be compared
    // directly with the colour constants.
    QRgb At(int x, int y) {
        Form->repaint();
        return Form->ShownImage().pixel(x, y) | 0xFF000000u;
    }
    // Delivers the message to the form synchronously; the form passes it on to the button by
    // position. The coordinates are therefore the form's, and keys is the mask of mouse buttons
    // held, as Windows puts it in WParam.
    void Send(unsigned msg, int x, int y, WPARAM keys = 0) {
        TMessage message{msg, keys, MakePointLParam(x, y), 0};
        Form->Perform(message);
    }
    // (20, 20) lies within the button's 10 to 32 range on both axes, and (80, 40) in the next
    // helper lies beyond it on both.
    void PointerIn(WPARAM keys = 0) { Send(WM_MOUSEMOVE, 20, 20, keys); }
    void PointerOut(WPARAM keys = 0) { Send(WM_MOUSEMOVE, 80, 40, keys); }

    std::unique_ptr<TForm> Form;
    CountingButton* Button = nullptr;
};

TEST_F(ButtonTest, NewButton_Is23By23UncheckedNormalWithEmptyImagesAndPaintsNothing) {
    // A button without owner or parent shows the constructor's defaults, untouched by the bounds
    // the fixture sets. The pixel loop below looks at the fixture's own button instead, which has
    // no images either.
    TPNGButton fresh(nullptr);
    EXPECT_EQ(fresh.Width(), 23);
    EXPECT_EQ(fresh.Height(), 23);
    EXPECT_FALSE(fresh.Checked());
    EXPECT_EQ(fresh.ButtonState(), pbsNormal);
    EXPECT_TRUE(fresh.ImageNormal().Empty() && fresh.ImageDown().Empty() &&
                fresh.ImageOver().Empty());
    // With this style a pressed control goes on receiving the mouse after the pointer leaves it,
    // which the cases with a held button depend on.
    EXPECT_TRUE(fresh.ControlStyle() & csCaptureMouse);
    for (int y = 10; y < 33; ++y)
        for (int x = 10; x < 33; ++x)
            ASSERT_EQ(At(x, y), White) << x << "," << y;
}

// The held variants are the same moves with the left button in the key mask, as Windows reports a
// drag. The last two steps are property calls, not messages.
enum Step {
    MoveIn,
    MoveOut,
    MoveInHeld,
    MoveOutHeld,
    LeftDown,
    LeftUp,
    RightDown,
    RightUp,
    Disable,
    Check
};

// State and picture are expected separately because one does not determine the other: hovering
// leaves the state at pbsNormal but shows the over image, and a held button shows the normal image
// once the pointer is outside.
struct StateCase {
    const char* Name;
    std::vector<Step> Steps;
    TPNGButtonState State;
    QRgb Shown; // the pixel in the middle of the button
};

class ButtonStateTest : public ButtonTest, public testing::WithParamInterface<StateCase> {
protected:
    void Run(Step step) {
        switch (step) {
        case MoveIn:
            return PointerIn();
        case MoveOut:
            return PointerOut();
        case MoveInHeld:
            return PointerIn(MK_LBUTTON);
        case MoveOutHeld:
            return PointerOut(MK_LBUTTON);
        case LeftDown:
            return Send(WM_LBUTTONDOWN, 20, 20, MK_LBUTTON);
        case LeftUp:
            // A release carries no key mask, since the button that has just gone up no longer
            // counts as held.
            return Send(WM_LBUTTONUP, 20, 20);
        case RightDown:
            return Send(WM_RBUTTONDOWN, 20, 20, MK_RBUTTON);
        case RightUp:
            return Send(WM_RBUTTONUP, 20, 20);
        case Disable:
            return Button->SetEnabled(false);
        case Check:
            return Button->SetChecked(true);
        }
    }
};

TEST_P(ButtonStateTest, PlainMode_ShowsTheImageOfTheState) {
    // The normal image has to be in place before the steps run, because disabling a button whose
    // normal image is empty raises an error.
    Button->SetImageNormal(Solid(23, 23, Red));
    Button->SetImageDown(Solid(23, 23, Blue));
    Button->SetImageOver(Solid(23, 23, Green));
    for (Step step : GetParam().Steps)
        Run(step);
    EXPECT_EQ(Button->ButtonState(), GetParam().State);
    const QRgb shown = At(21, 21);
    EXPECT_TRUE(Near(shown, GetParam().Shown)) << Hex(shown) << " for " << Hex(GetParam().Shown);
}

// 255 / 3 = 85, and red at that alpha over white comes out as (255, 170, 170).
const QRgb Faded = Over(White, Red, 85); // the normal image at a third of its opacity

// The table fixes which rule wins. A held press survives the pointer leaving and shows the down
// image again on return; a right press changes nothing, yet a right release ends a left press;
// checked shows the down image even under the pointer; disabled beats hover. The name becomes part
// of the test's name, so it must be unique and made of letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(
    States, ButtonStateTest,
    testing::Values(
        StateCase{"Normal", {}, pbsNormal, Red}, StateCase{"Hover", {MoveIn}, pbsNormal, Green},
        StateCase{"HoverThenLeft", {MoveIn, MoveOut}, pbsNormal, Red},
        StateCase{"Pressed", {MoveIn, LeftDown}, pbsDown, Blue},
        StateCase{"HeldWhilePointerLeaves", {MoveIn, LeftDown, MoveOutHeld}, pbsDown, Red},
        StateCase{"HeldPointerBack", {MoveIn, LeftDown, MoveOutHeld, MoveInHeld}, pbsDown, Blue},
        StateCase{"Released", {MoveIn, LeftDown, LeftUp}, pbsNormal, Green},
        StateCase{"RightPressLeavesTheState", {MoveIn, RightDown}, pbsNormal, Green},
        StateCase{"AnyReleaseEndsDown", {MoveIn, LeftDown, RightUp}, pbsNormal, Green},
        StateCase{"Disabled", {Disable}, pbsDisabled, Faded},
        StateCase{"DisabledUnderThePointer", {MoveIn, Disable}, pbsDisabled, Faded},
        StateCase{"Checked", {Check}, pbsNormal, Blue},
        StateCase{"CheckedHover", {MoveIn, Check}, pbsNormal, Blue}),
    [](const auto& info) { return std::string(info.param.Name); });

TEST_F(ButtonTest, ClickOnRelease_RaisesOnClickOnce) {
    Button->SetImageNormal(Solid(23, 23, Red));
    int clicks = 0;
    Button->OnClick = [&](TObject* sender) {
        EXPECT_EQ(sender, Button);
        ++clicks;
    };
    // The pointer enters first, as it would with a real mouse, and the click is then counted once
    // for the press and release together.
    PointerIn();
    Send(WM_LBUTTONDOWN, 20, 20, MK_LBUTTON);
    Send(WM_LBUTTONUP, 20, 20);
    EXPECT_EQ(clicks, 1);
    // A release outside the button is no click.
    Send(WM_LBUTTONDOWN, 20, 20, MK_LBUTTON);
    // The press was inside but the release is not, so the count must stay at 1.
    Send(WM_LBUTTONUP, 80, 40);
    EXPECT_EQ(clicks, 1);
}

// What a button raised, in order: its clicks and double clicks.
struct ClickCase {
    const char* Name;
    std::vector<unsigned> Messages; // at the button's middle, each release with no button held
    // When false, the test removes csDoubleClicks from the button's style before sending anything.
    bool DoubleClicksStyle;
    std::vector<std::string> Raised;
};

class ButtonClickTest : public ButtonTest, public testing::WithParamInterface<ClickCase> {
protected:
    void SetUp() override {
        // The base set-up creates the button, so the handlers can only be attached after it.
        ButtonTest::SetUp();
        Button->OnClick = [this](TObject*) { raised.push_back("click"); };
        Button->OnDblClick = [this](TObject*) { raised.push_back("double"); };
    }
    // Gives the key mask that belongs to a message: the pressed button for a press or double
    // click, and 0 for releases.
    static WPARAM Held(unsigned msg) {
        switch (msg) {
        case WM_LBUTTONDOWN:
        case WM_LBUTTONDBLCLK:
            return MK_LBUTTON;
        case WM_RBUTTONDOWN:
        case WM_RBUTTONDBLCLK:
            return MK_RBUTTON;
        default:
            return 0;
        }
    }
    std::vector<std::string> raised;
};

TEST_P(ButtonClickTest, Messages_RaiseTheseClicksAndDoubleClicks) {
    if (!GetParam().DoubleClicksStyle)
        Button->SetControlStyle(Button->ControlStyle() & ~csDoubleClicks);
    PointerIn();
    for (unsigned msg : GetParam().Messages)
        Send(msg, 20, 20, Held(msg));
    EXPECT_EQ(raised, GetParam().Raised);
    // Each sequence in the table ends with a release, so the button must not be left down,
    // whichever button or style was used.
    EXPECT_EQ(Button->ButtonState(), pbsNormal);
}

constexpr unsigned LDown = WM_LBUTTONDOWN, LUp = WM_LBUTTONUP, LDouble = WM_LBUTTONDBLCLK;
constexpr unsigned RDown = WM_RBUTTONDOWN, RUp = WM_RBUTTONUP, RDouble = WM_RBUTTONDBLCLK;

// Windows reports a double click as down, up, double-click message, up: the second press arrives
// as LDouble in place of LDown. With the style set that yields a click and then a double click;
// without it the same four messages count as two clicks. The right button raises neither.
INSTANTIATE_TEST_SUITE_P(
    Clicks, ButtonClickTest,
    testing::Values(
        ClickCase{"TwoSeparateClicks", {LDown, LUp, LDown, LUp}, true, {"click", "click"}},
        ClickCase{"DoubleClick_OneClickThenTheDoubleClick",
                  {LDown, LUp, LDouble, LUp},
                  true,
                  {"click", "double"}},
        ClickCase{"RightDoubleClick_Neither", {RDown, RUp, RDouble, RUp}, true, {}},
        ClickCase{"WithoutDoubleClicks_TwoClicks",
                  {LDown, LUp, LDouble, LUp},
                  false,
                  {"click", "click"}}),
    [](const auto& info) { return std::string(info.param.Name); });

// The same through the window system: Qt turns the second press into a double click.
TEST_F(ButtonTest, DoubleClickOnTheWindow_OneClickThenTheDoubleClick) {
    std::vector<std::string> raised;
    Button->OnClick = [&](TObject*) { raised.push_back("click"); };
    Button->OnDblClick = [&](TObject*) { raised.push_back("double"); };
    // Goes to the native window rather than through Perform, so this also covers the translation
    // of Qt events into the messages the other tests send by hand.
    QTest::mouseDClick(Form->windowHandle(), Qt::LeftButton, {}, QPoint(20, 20));
    EXPECT_EQ(raised, (std::vector<std::string>{"click", "double"}));
    // A plain click afterwards must add exactly one click, which shows that the double click left
    // no pending state behind.
    QTest::mouseClick(Form->windowHandle(), Qt::LeftButton, {}, QPoint(20, 20));
    EXPECT_EQ(raised, (std::vector<std::string>{"click", "double", "click"}));
}

// Joined mode with a half-transparent icon: drawing it twice would show.
class JoinedTest : public ButtonTest {
protected:
    // The icon is 10 by 10 while the down and over faces fill the 23 by 23 button, so one pixel
    // can be read where icon and face overlap and another where only the face can be.
    void SetUp() override {
        ButtonTest::SetUp();
        Button->SetUseJoinPng(true);
        Button->SetImageNormal(Solid(10, 10, Red, 128));
        Button->SetImageDown(Solid(23, 23, Blue));
        Button->SetImageOver(Solid(23, 23, Green));
    }
    // Two pixels in from the button's corner, where the icon is expected. Face() reads 20 pixels
    // in, which a 10 pixel icon covering this point cannot reach.
    QRgb Icon() { return At(12, 12); }
    QRgb Face() { return At(30, 30); }
};

TEST_F(JoinedTest, WithoutTheMouse_OnlyTheIconOnce) {
    // One blend of half-transparent red over white leaves green and blue at 127. A second blend
    // would take them to about 63, far outside the tolerance.
    EXPECT_TRUE(Near(Icon(), Over(White, Red, 128))) << Hex(Icon());
    EXPECT_EQ(Face(), White);
}

TEST_F(JoinedTest, Hover_FaceFirstThenTheIcon) {
    PointerIn();
    // Order matters: red over green gives about (128, 127, 0), whereas an opaque face drawn last
    // would hide the icon and read pure green.
    EXPECT_TRUE(Near(Icon(), Over(Green, Red, 128))) << Hex(Icon());
    EXPECT_EQ(Face(), Green);
}

TEST_F(JoinedTest, Checked_DownFaceAndIconWithOrWithoutTheMouse) {
    Button->SetChecked(true);
    EXPECT_TRUE(Near(Icon(), Over(Blue, Red, 128))) << Hex(Icon());
    EXPECT_EQ(Face(), Blue);
    // The over face must not replace the down face while the button is checked, so the same two
    // pixels are expected again.
    PointerIn();
    EXPECT_TRUE(Near(Icon(), Over(Blue, Red, 128))) << Hex(Icon());
    EXPECT_EQ(Face(), Blue);
}

TEST_F(JoinedTest, Disabled_DisabledImageThenTheFullIcon) {
    Button->SetEnabled(false);
    // The faded icon has alpha 128 / 3 = 42, which takes green and blue from 255 to 213; the full
    // icon on top brings them to 106. The icon alone would give 127, so the result shows that both
    // were drawn.
    const QRgb expected = Over(Over(White, Red, 128 / 3), Red, 128);
    EXPECT_TRUE(Near(Icon(), expected)) << Hex(Icon()) << " for " << Hex(expected);
    EXPECT_EQ(Face(), White);
}

// What the caption looks like written by a canvas at a place, on white.
QImage CaptionAt(int w, int h, const QString& text, const TFont& font, int x, int y) {
    QImage image(w, h, QImage::Format_RGB32);
    image.fill(Qt::white);
    TCanvas canvas(&image);
    canvas.Font = font;
    // A clear brush keeps the text from painting a background box, so only glyph pixels differ
    // from white.
    canvas.Brush.Style = bsClear;
    canvas.TextOut(x, y, text);
    return image;
}

// Repaints, then crops a rectangle given in form coordinates. Converting to RGB32 matters because
// the crops are compared as whole images, and QImage equality takes the format into account.
QImage Shown(TForm& form, const TRect& r) {
    form.repaint();
    return form.ShownImage()
        .copy(r.Left, r.Top, r.Width(), r.Height())
        .convertToFormat(QImage::Format_RGB32);
}

// Guards against an empty comparison: if the font drew nothing, two blank images would match and
// the caption test would pass without testing anything.
bool HasInk(const QImage& image) {
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if ((image.pixel(x, y) | 0xFF000000u) != White)
                return true;
    return false;
}

TEST_F(ButtonTest, FinishButton_CaptionRightOfTheIconVerticallyCentred) {
    Button->SetBounds(10, 10, 53, 20);
    Button->SetUseJoinPng(true);
    Button->SetUseCaption(true);
    Button->SetImageNormal(Solid(22, 20, Red));
    Button->SetCaption(QStringLiteral("完成"));
    TCanvas measure;
    measure.Font = Button->Font();
    // The icon is 22 pixels wide and the caption starts at 23, leaving one column free. Vertically
    // the text height is centred in the 20 pixel button.
    const QImage expected = CaptionAt(53, 20, QStringLiteral("完成"), Button->Font(), 23,
                                      (20 - measure.TextHeight(QStringLiteral("完成"))) / 2);
    const QImage shown = Shown(*Form, {10, 10, 63, 30});
    ASSERT_TRUE(HasInk(expected.copy(23, 0, 30, 20)));
    // Compares the 53 - 22 = 31 columns right of the icon, including the free one. Column 21,
    // checked next, is the icon's last.
    EXPECT_EQ(shown.copy(22, 0, 31, 20), expected.copy(22, 0, 31, 20));
    EXPECT_EQ(shown.pixel(21, 10) | 0xFF000000u, Red);
}

TEST_F(ButtonTest, PlainCaption_CentredOrAtTheLeftEdge) {
    Button->SetBounds(10, 10, 60, 20);
    Button->SetUseCaption(true);
    Button->SetCaption(QStringLiteral("Ab"));
    TCanvas measure;
    measure.Font = Button->Font();
    // The text is measured with the button's own font, so the expected position follows whatever
    // font the machine supplies. A width of 20, for example, would put the caption at (60 - 20) /
    // 2 = 20.
    const int w = measure.TextWidth("Ab"), y = (20 - measure.TextHeight("Ab")) / 2;
    EXPECT_EQ(Shown(*Form, {10, 10, 70, 30}),
              CaptionAt(60, 20, "Ab", Button->Font(), (60 - w) / 2, y));

    // TextLeft alone does not repaint; the next paint shows it.
    const int paints = Button->Paints;
    Button->SetTextLeft(true);
    // The earlier count was taken after the last Shown call, because that call repaints and would
    // itself raise it.
    EXPECT_EQ(Button->Paints, paints);
    EXPECT_EQ(Shown(*Form, {10, 10, 70, 30}), CaptionAt(60, 20, "Ab", Button->Font(), 2, y));
}

TEST_F(ButtonTest, Setters_RepaintEvenWhenUnchanged) {
    // Each entry assigns the value the property already has, so a setter that returned early on an
    // unchanged value would fail here.
    const std::vector<std::pair<const char*, std::function<void()>>> setters = {
        {"Caption", [&] { Button->SetCaption(Button->Caption()); }},
        {"UseJoinPng", [&] { Button->SetUseJoinPng(false); }},
        {"UseCaption", [&] { Button->SetUseCaption(false); }},
        {"Checked", [&] { Button->SetChecked(false); }},
        {"ButtonState", [&] { Button->SetButtonState(pbsNormal); }},
    };
    for (const auto& [name, set] : setters) {
        const int before = Button->Paints;
        set();
        // No events are processed in between, so the one paint must happen inside the setter call
        // and not be posted for later.
        EXPECT_EQ(Button->Paints, before + 1) << name;
    }
}

TEST_F(ButtonTest, EnterAndExit_RaisedWhileEnabledOnly) {
    // Needed for the second half of the test, since disabling requires a normal image.
    Button->SetImageNormal(Solid(23, 23, Red));
    std::vector<std::string> events;
    Button->OnMouseEnter = [&](TObject* s) { events.push_back(s == Button ? "enter" : "?"); };
    Button->OnMouseExit = [&](TObject* s) { events.push_back(s == Button ? "exit" : "?"); };
    PointerIn();
    PointerOut();
    EXPECT_EQ(events, (std::vector<std::string>{"enter", "exit"}));
    EXPECT_FALSE(Button->IsMouseOver());

    Button->SetEnabled(false);
    PointerIn();
    EXPECT_FALSE(Button->IsMouseOver());
    PointerOut();
    // Still the two events from before: entering and leaving a disabled button raises nothing.
    EXPECT_EQ(events.size(), 2u);
}

TEST_F(ButtonTest, EmptyNormalImage_DisablingRaisesTheHeaderError) {
    const std::string text =
        "This operation is not valid because the current image contains no valid header.";
    // Caught by hand rather than with EXPECT_THROW because the message text is checked as well as
    // the type.
    try {
        Button->SetEnabled(false);
        FAIL() << "no error";
    } catch (const Exception& error) {
        EXPECT_EQ(error.Message().toStdString(), text);
    }
    // An empty image is refused when it is assigned, with the same exception type.
    EXPECT_THROW(Button->SetImageNormal(TPngImage()), Exception);
}

TEST_F(ButtonTest, ChangeUIColor_RecoloursDownNormalAndOverButNotTheDisabledImage) {
    const QRgb blueish = qRgb(50, 100, 200);
    Button->SetImageNormal(Solid(23, 23, blueish));
    Button->SetImageDown(Solid(23, 23, blueish));
    Button->SetImageOver(Solid(23, 23, blueish));
    Button->ChangeUIColor(clRed);
    // The recoloured value keeps the lightness of the original: (200 + 50) / 2 = 125 for (50, 100,
    // 200), and (250 + 0) / 2 = 125 for the expected red.
    for (const TPngImage* image :
         {&Button->ImageNormal(), &Button->ImageDown(), &Button->ImageOver()})
        EXPECT_EQ(image->Image().pixel(5, 5), qRgb(250, 0, 0));
    // Sets the state directly, so the button stays enabled and shows the disabled image it already
    // has. That image still holds the old colour: blueish at alpha 85 over white is about (187,
    // 203, 237).
    Button->SetButtonState(pbsDisabled);
    EXPECT_TRUE(Near(At(21, 21), Over(White, blueish, 85))) << Hex(At(21, 21));
}

// ---- MakeDisabledImage ----------------------------------------------------------------

TEST(MakeDisabledImageTest, AlphaBecomesAThirdRoundedDown) {
    // Integer division by three in five cases: 255 to 85, 100 to 33, 2 and 0 to 0, 3 to 1. The
    // image is one row, as wide as this list, so the copy fills the alpha row exactly.
    const std::vector<std::uint8_t> alphas = {255, 100, 2, 0, 3};
    TPngImage source;
    source.CreateBlank(COLOR_RGBALPHA, 8, int(alphas.size()), 1);
    std::copy(alphas.begin(), alphas.end(), source.AlphaScanline(0));
    TPngImage dest;
    MakeDisabledImage(source, dest);
    EXPECT_EQ(std::vector<std::uint8_t>(dest.AlphaScanline(0), dest.AlphaScanline(0) + 5),
              (std::vector<std::uint8_t>{85, 33, 0, 0, 1}));
    EXPECT_EQ(source.AlphaScanline(0)[0], 255); // the source is left alone
}

TEST(MakeDisabledImageTest, ImagesWithoutAlpha_GetOneAtAThird) {
    for (const int type : {COLOR_RGB, COLOR_GRAYSCALE}) {
        TPngImage source;
        source.CreateBlank(type, 8, 2, 2);
        TPngImage dest;
        MakeDisabledImage(source, dest);
        // An image without alpha changes to the matching type with alpha, and its formerly opaque
        // pixels get 255 / 3 = 85.
        EXPECT_EQ(dest.ColorType(), type == COLOR_RGB ? COLOR_RGBALPHA : COLOR_GRAYSCALEALPHA);
        EXPECT_EQ(dest.AlphaScanline(1)[1], 85);
        EXPECT_FALSE(source.HasAlpha());
    }
}

TEST(MakeDisabledImageTest, PaletteImage_AnOpaqueCopy) {
    TPngImage source;
    source.CreateBlank(COLOR_PALETTE, 8, 2, 1);
    source.SetPalette({qRgb(10, 20, 30), qRgb(200, 100, 50)});
    // Only the second pixel is written; the first keeps index 0 from the blank image and so shows
    // the first palette entry.
    source.Scanline(0)[1] = 1;
    TPngImage dest;
    MakeDisabledImage(source, dest);
    EXPECT_EQ(dest.ColorType(), COLOR_PALETTE);
    // A palette image keeps its type and is not faded: its transparency table has an entry of 255
    // for each of the 256 possible indexes.
    EXPECT_EQ(dest.Transparency(), std::vector<std::uint8_t>(256, 255));
    EXPECT_EQ(dest.Image().pixel(0, 0), qRgb(10, 20, 30));
    EXPECT_EQ(dest.Image().pixel(1, 0), qRgb(200, 100, 50));
}

TEST(MakeDisabledImageTest, EmptySource_RaisesTheHeaderError) {
    TPngImage source, dest;
    try {
        MakeDisabledImage(source, dest);
        FAIL() << "no error";
    } catch (const Exception& error) {
        EXPECT_EQ(
            error.Message(),
            "This operation is not valid because the current image contains no valid header.");
    }
}

// ---- From a form resource -----------------------------------------------------------

} // namespace

// The resource names its component PNGButton1, and the property of that name lets the reader store
// the created button in the member. Q_OBJECT in a source file is also why the generated moc file
// is included at the end.
class ButtonForm : public TForm {
    Q_OBJECT
    Q_PROPERTY(TPNGButton* PNGButton1 MEMBER PNGButton1)
public:
    using TForm::TForm;
    TPNGButton* PNGButton1 = nullptr;
};

namespace {

// Streamed images go straight into the button: no disabled image is made for them.
TEST(ButtonResourceTest, StreamedImages_LoadedWithoutADisabledImage) {
    // The resource refers to the button by class name, which has to be registered before the form
    // is read.
    RegisterComponentClass(&TPNGButton::staticMetaObject);
    QTemporaryDir dir;
    const QString icon = dir.filePath("icon.png");
    // The picture is written to a temporary directory, removed when the test ends, and its path is
    // inserted into the JSON in place of %1.
    QImage red(22, 20, QImage::Format_ARGB32);
    red.fill(Qt::red);
    ASSERT_TRUE(red.save(icon));
    ButtonForm form(nullptr);
    form.SetColor(clWhite);
    form.SetBounds(0, 0, 80, 40);
    ReadFormResource(&form, QStringLiteral(R"({"name": "F", "components": [
        {"name": "PNGButton1", "class": "TPNGButton",
         "properties": {"Left": 4, "Top": 6, "Width": 22, "Height": 20, "UseJoinPng": true},
         "pictures": {"ImageNormal": "%1"}}]})")
                                .arg(icon)
                                .toUtf8());
    ASSERT_NE(form.PNGButton1, nullptr);
    EXPECT_EQ(form.PNGButton1->Parent(), &form);
    EXPECT_EQ(form.PNGButton1->ImageNormal().Width(), 22);
    // Right and bottom are position plus size: 4 + 22 = 26 and 6 + 20 = 26.
    EXPECT_EQ(form.PNGButton1->BoundsRect(), Rect(4, 6, 26, 26));
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    form.PNGButton1->SetButtonState(pbsDisabled);
    form.repaint();
    // (10, 10) lies inside the 22 by 20 icon placed at (4, 6), and in joined mode the icon is
    // drawn at full strength in the disabled state too.
    EXPECT_EQ(form.ShownImage().pixel(10, 10) | 0xFF000000u, Red);
}

} // namespace

#include "test_pngextra.moc"

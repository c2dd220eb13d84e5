// Ending a capture with a result: the clipboard, the save dialog and the three writers,
// the guards of finishing, and the order in which tool forms go.

#include "editor/bmpedit.h"
#include "editor/capturetool.h"
#include "editor/colortool.h"
#include "editor/textinput.h"
#include "tests/capture/OverlayFixture.h"
#include "tests/support/ModalAnswer.h"

#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QDateTime>
#include <QFileDialog>
#include <QLineEdit>
#include <QMimeData>
#include <QTemporaryDir>
#include <fcntl.h>
#include <functional>
#include <memory>

namespace {

// Gives a null image when the clipboard holds nothing in that format or the bytes do not decode,
// so the tests can use isNull to show that nothing was put there.
QImage ClipboardImage(const char* mimeType) {
    const QMimeData* data = QGuiApplication::clipboard()->mimeData();
    if (!data || !data->hasFormat(mimeType))
        return {};
    return QImage::fromData(data->data(mimeType));
}

// Mean difference per channel; JPEG's loss shows here, a wrong picture far more.
double MeanChannelDifference(const QImage& a, const QImage& b) {
    // Both images must have the same size, since b is read at a's coordinates, and neither may be
    // empty, or the division at the end is by zero. The saving test asserts the size before it
    // calls this.
    long long sum = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x) {
            const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
            sum += std::abs(qRed(p) - qRed(q)) + std::abs(qGreen(p) - qGreen(q)) +
                   std::abs(qBlue(p) - qBlue(q));
        }
    // The 3.0 counts the channels: a 100 by 50 picture divides the sum by 15000, so a result of 12
    // means that channels are off by 12 of 255 on average.
    return double(sum) / (3.0 * a.width() * a.height());
}

// A file that cannot be opened gives an empty array, which then fails the comparison with a
// signature instead of needing a check of its own.
QByteArray Head(const QString& path, int bytes) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.read(bytes) : QByteArray();
}

// A pop-up menu that chooses an item without showing itself.
class ChoosingMenu : public TPopupMenu {
public:
    using TPopupMenu::TPopupMenu;
    TMenuItem* Choice = nullptr;

protected:
    // Replaces the step that would show the menu and wait for the user, so a right press runs
    // straight on with Choice.
    TMenuItem* Run(QMenu&, int, int) override { return Choice; }
};

} // namespace

// Adds to the overlay fixture what the ending tests share: a region dragged out in one call, a
// save dialog answered from within its own modal loop, and the expected pixels cut from the
// desktop. A test arms the answer, triggers the save, then checks that the answer was used.
class OverlayFinishTest : public OverlayTest {
protected:
    void SetUp() override {
        OverlayTest::SetUp();
        QGuiApplication::clipboard()->clear();
    }

    void OpenWithRegion(int l, int t, int r, int b) {
        Open();
        // Set after Open, which creates the form. The handler sets the closed of this class, the
        // one the tests below read; the base class has a member of the same name, which its
        // OpenWatched sets.
        overlay->OnCloseForm = [this](TObject*) { closed = true; };
        Drag(l, t, r, b);
    }

    // Answers the next save dialog: hands it to inspect, then types name and confirms, or
    // cancels when name is empty.
    void AnswerSaveDialog(const QString& name, std::function<void(QFileDialog&)> inspect = {}) {
        // Must be armed before the call that shows the dialog, because that call returns only once
        // the dialog has ended. The second lambda copies name and inspect, as it runs after this
        // method has returned.
        saveAnswer = std::make_unique<ModalAnswer>(
            [] { return qobject_cast<QFileDialog*>(QApplication::activeModalWidget()); },
            [=](QWidget& shown) {
                auto& dialog = static_cast<QFileDialog&>(shown);
                // Calling an empty std::function throws, and most callers pass no inspect.
                if (inspect)
                    inspect(dialog);
                if (name.isEmpty()) {
                    dialog.reject();
                    return;
                }
                // Qt's own file dialog gives its name field this object name; a native dialog
                // would have no such child to find.
                dialog.findChild<QLineEdit*>("fileNameEdit")->setText(name);
                // accept is protected in QFileDialog, so it is called by name through the
                // meta-object.
                QMetaObject::invokeMethod(&dialog, "accept");
            });
    }

    // After the call that showed the dialog: it was answered, and that ended it.
    void ExpectSaveDialogAnswered() {
        // A failed ASSERT leaves only this method, not the test that called it; it keeps the two
        // lines below from using a null pointer.
        ASSERT_TRUE(saveAnswer);
        EXPECT_TRUE(saveAnswer->Answered());
        EXPECT_FALSE(saveAnswer->ClosedByForce());
        saveAnswer.reset();
    }

    // Runs several rounds so that work scheduled by one event, such as the closing of the form,
    // gets its turn as well.
    static void Settle() {
        for (int i = 0; i < 5; ++i)
            QCoreApplication::processEvents();
    }

    // Right and bottom are exclusive: 30, 40, 130, 90 copies 100 by 50 pixels from (30, 40).
    // QImage::copy fills whatever lies outside the picture with zero pixels, so callers pass edges
    // already clipped to the desktop.
    QImage Region(int l, int t, int r, int b) const { return desktop.copy(l, t, r - l, b - t); }

    bool closed = false;
    QTemporaryDir folder;
    std::unique_ptr<ModalAnswer> saveAnswer;
};

TEST_F(OverlayFinishTest, DoubleClick_PutsExactlyTheRegionOnTheClipboardAndCloses) {
    OpenWithRegion(30, 40, 130, 90);
    Send(WM_LBUTTONDBLCLK, 60, 60);
    // QImage's comparison also looks at the pixel format, so the decoded picture is brought to the
    // desktop's RGB32 first.
    EXPECT_EQ(ClipboardImage("image/png").convertToFormat(QImage::Format_RGB32),
              Region(30, 40, 130, 90));
    EXPECT_EQ(ClipboardImage("image/bmp").convertToFormat(QImage::Format_RGB32),
              Region(30, 40, 130, 90));
    Settle();
    EXPECT_TRUE(closed);
}

// The first click of a double click on the region changes nothing on the screen: the
// second one is not held back by a pause, where the drag's frames were.
TEST_F(OverlayFinishTest, DoubleClick_FirstClickPausesNothing) {
    OpenWithRegion(30, 40, 130, 90);
    const int pauses = overlay->RepaintPauses();
    // Shows that the counter moves during a drag; without this, the equality below would also hold
    // for a counter that never counts.
    EXPECT_GT(pauses, 0);
    Send(WM_MOUSEMOVE, 60, 60);
    Send(WM_LBUTTONDOWN, 60, 60);
    Send(WM_LBUTTONUP, 60, 60);
    EXPECT_EQ(overlay->RepaintPauses(), pauses);
    Send(WM_LBUTTONDBLCLK, 60, 60);
    Settle();
    EXPECT_TRUE(closed);
}

TEST_F(OverlayFinishTest, RegionPastTheSnapshot_GivesThePartOnIt) {
    // The drag spans 110 by 90 pixels, but only 60 by 70 of them lie on the desktop, and just
    // those are expected.
    OpenWithRegion(-50, -20, 60, 70);
    Send(WM_LBUTTONDBLCLK, 10, 10);
    EXPECT_EQ(ClipboardImage("image/png").convertToFormat(QImage::Format_RGB32),
              Region(0, 0, 60, 70));
}

TEST_F(OverlayFinishTest, RegionPastTheSnapshot_SameImageWithOrWithoutTheCanvasFinishedOrSaved) {
    const struct {
        const char* Name;
        // Region is what the mouse drags, OnSnapshot the part of it that has pixels: 590, 430,
        // 700, 520 is cut at 640 and 480, which leaves 50 by 50.
        TRect Region;
        TRect OnSnapshot;
    } regions[] = {
        {"past the top left", {-50, -20, 60, 70}, {0, 0, 60, 70}},
        {"past the bottom right", {590, 430, 700, 520}, {590, 430, SW, SH}},
    };
    enum class Ending { Finish, Save };
    for (const auto& r : regions) {
        const QImage expected =
            Region(r.OnSnapshot.Left, r.OnSnapshot.Top, r.OnSnapshot.Right, r.OnSnapshot.Bottom);
        for (const bool annotating : {false, true}) {
            for (const Ending ending : {Ending::Finish, Ending::Save}) {
                SCOPED_TRACE(testing::Message() << r.Name << (annotating ? ", canvas" : "")
                                                << (ending == Ending::Save ? ", saved" : ""));
                // Keeps the image of an earlier round from passing as the result of this one.
                QGuiApplication::clipboard()->clear();
                OpenWithRegion(r.Region.Left, r.Region.Top, r.Region.Right, r.Region.Bottom);
                if (annotating) {
                    // Brings up the canvas without picking a tool, so nothing is drawn and the
                    // expected pixels stay those of the plain desktop.
                    overlay->PrepareEditScreenCapture();
                    ASSERT_TRUE(frmeditbmp && frmeditbmp->Showing());
                }
                QImage result;
                if (ending == Ending::Finish) {
                    overlay->SnapRectSnapOK(overlay.data());
                    result = ClipboardImage("image/png");
                } else {
                    const QString path = folder.filePath("past.png");
                    AnswerSaveDialog(path);
                    overlay->S1Click(overlay.data());
                    ExpectSaveDialogAnswered();
                    result = QImage(path);
                    // All saving rounds use the same path; with the file gone, a round that writes
                    // nothing loads a null image and fails.
                    QFile::remove(path);
                }
                EXPECT_EQ(result.convertToFormat(QImage::Format_RGB32), expected);
                Settle();
                EXPECT_TRUE(closed);
                // One fixture serves all eight combinations, so the flag has to be cleared before
                // the next capture opens.
                closed = false;
            }
        }
    }
    EXPECT_TRUE(errors.isEmpty()) << errors.join("|").toStdString();
}

TEST_F(OverlayFinishTest, EmptyRegion_PutsNothingOnTheClipboardAndStillCloses) {
    // Press and release at the same point leave a region without width or height.
    OpenWithRegion(80, 80, 80, 80);
    Send(WM_LBUTTONDBLCLK, 80, 80);
    EXPECT_TRUE(ClipboardImage("image/png").isNull());
    EXPECT_TRUE(errors.isEmpty());
    Settle();
    EXPECT_TRUE(closed);
}

TEST_F(OverlayFinishTest, Finishing_RefusedOnceASaveDetachedPaintingOrWhileDisabled) {
    const std::function<void(TCopyScreenForm&)> blocks[] = {
        [](TCopyScreenForm& f) { f.OnPaint = nullptr; },
        [](TCopyScreenForm& f) { f.SetEnabled(false); },
    };
    for (const auto& block : blocks) {
        OpenWithRegion(30, 40, 130, 90);
        block(*overlay);
        // Called directly rather than through a double click, so that the refusal is the handler's
        // own and does not depend on how a disabled form treats mouse messages.
        overlay->SnapRectSnapOK(overlay.data());
        Settle();
        EXPECT_TRUE(ClipboardImage("image/png").isNull());
        EXPECT_FALSE(closed);
        // A result other than mrNone would end a modal loop, so the refusal must leave this alone
        // too.
        EXPECT_EQ(overlay->ModalResult(), mrNone);
        // The hidden copy entry has no such guard.
        overlay->C1Click(overlay.data());
        EXPECT_EQ(ClipboardImage("image/png").convertToFormat(QImage::Format_RGB32),
                  Region(30, 40, 130, 90));
        Settle();
        EXPECT_TRUE(closed);
        QGuiApplication::clipboard()->clear();
        closed = false;
    }
}

TEST_F(OverlayFinishTest, RestartAndEnding_FreeToolFormsInOrderClearingTheirVariablesFirst) {
    OpenWithRegion(30, 40, 130, 90);
    // The release showed the toolbar, which takes the focus from the overlay.
    Settle();
    ASSERT_NE(frmcapturetool, nullptr);
    QStringList freed;
    // The connection holds freed by reference, so the list has to outlive the forms; name is
    // copied as a pointer to a literal, which stays valid.
    auto track = [&](TForm* form, const char* name) {
        QObject::connect(form, &QObject::destroyed, [&freed, name] { freed << name; });
    };
    // The forms are tracked in another order than the one expected below, so the result cannot
    // simply mirror the order of these lines.
    track(frmeditbmp = new Tfrmeditbmp(overlay.data()), "frmeditbmp");
    track(frmcapturetool, "frmcapturetool");
    track(frmtextinput = new Tfrmtextinput(overlay.data()), "frmtextinput");
    track(frmcolortool = new Tfrmcolortool(overlay.data()), "frmcolortool");

    Send(WM_RBUTTONDOWN, 400, 300); // outside the region: start over
    // Checked before Settle: the variables must be null as soon as the press returns, without
    // waiting for the deferred release.
    EXPECT_EQ(frmtextinput, nullptr);
    EXPECT_EQ(frmcolortool, nullptr);
    EXPECT_EQ(frmcapturetool, nullptr);
    EXPECT_EQ(frmeditbmp, nullptr);
    Settle();
    EXPECT_EQ(freed, QStringList({"frmtextinput", "frmcolortool", "frmcapturetool", "frmeditbmp"}));
    // Together with the open overlay, this shows a restart and not an ending: the edit state is
    // back to PeEdit alone.
    EXPECT_TRUE(overlay->FSnapRect->EditStat == TShapeEditStat{PeEdit});
    EXPECT_FALSE(closed);
}

TEST_F(OverlayFinishTest, SaveDialog_ProposesTheTimeStampedNameWithPngChosen_CancelChangesNothing) {
    OpenWithRegion(30, 40, 130, 90);
    QString proposed, filter, title;
    QWidget* parent = nullptr;
    // The name carries the minute the dialog opened in: not before the minute this test
    // started in, not after the time it returned.
    QDateTime before = QDateTime::currentDateTime();
    // The name has no seconds. For a test started at 10:15:42 the stamp reads as 10:15:00, which
    // would count as too early without this rounding down.
    before.setTime(QTime(before.time().hour(), before.time().minute()));
    // The empty name cancels the dialog, but inspect runs first; it copies the values out while
    // the dialog still exists.
    AnswerSaveDialog({}, [&](QFileDialog& dialog) {
        proposed = dialog.findChild<QLineEdit*>("fileNameEdit")->text();
        filter = dialog.selectedNameFilter();
        title = dialog.windowTitle();
        parent = dialog.parentWidget();
    });
    overlay->S1Click(overlay.data());
    ExpectSaveDialogAnswered();
    const QDateTime after = QDateTime::currentDateTime();
    const QString prefix = QStringLiteral("截图");
    ASSERT_TRUE(proposed.startsWith(prefix)) << proposed.toStdString();
    const QString stamp = proposed.mid(prefix.size());
    const QDateTime minute = QDateTime::fromString(stamp, "yyyyMMddHHmm");
    ASSERT_TRUE(minute.isValid()) << proposed.toStdString();
    // Four digits for the year and two each for month, day, hour and minute.
    EXPECT_EQ(stamp.size(), 12) << proposed.toStdString();
    EXPECT_GE(minute, before) << proposed.toStdString();
    EXPECT_LE(minute, after) << proposed.toStdString();
    EXPECT_TRUE(filter.startsWith("Portable Network Graphics")) << filter.toStdString();
    EXPECT_EQ(title, QStringLiteral("保存为"));
    EXPECT_EQ(parent, overlay.data());
    // Cancelled: the session goes on as it was.
    Settle();
    EXPECT_FALSE(closed);
    // Painting still attached means that the capture can still be finished, as the refusal test
    // above shows.
    EXPECT_TRUE(overlay->OnPaint != nullptr);
    EXPECT_EQ(overlay->FSnapRect->BoundsRect(), (TRect{30, 40, 130, 90}));
}

TEST_F(OverlayFinishTest, Save_ExtensionChoosesTheWriterWithoutRegardToCase) {
    const struct {
        const char* Typed;
        const char* Written;
        // The leading bytes that tell which writer ran, whatever the name says. Its length is also
        // the number of bytes read from the file.
        QByteArray Signature;
        // The largest mean difference per channel; 0 demands identical pixels, and only the lossy
        // JPEG gets more. Note that d.jpeg is expected to hold a PNG: of these names only b.Jpg
        // chooses the JPEG writer.
        int Tolerance;
    } cases[] = {
        {"a.BMP", "a.BMP", "BM", 0},      {"b.Jpg", "b.Jpg", "\xFF\xD8\xFF", 12},
        {"c.png", "c.png", "\x89PNG", 0}, {"d.jpeg", "d.jpeg", "\x89PNG", 0},
        {"e", "e.png", "\x89PNG", 0},
    };
    for (const auto& c : cases) {
        OpenWithRegion(30, 40, 130, 90);
        AnswerSaveDialog(folder.filePath(c.Typed));
        overlay->S1Click(overlay.data());
        ExpectSaveDialogAnswered();
        Settle();
        EXPECT_TRUE(closed) << c.Typed;
        const QString written = folder.filePath(c.Written);
        EXPECT_EQ(Head(written, c.Signature.size()), c.Signature) << c.Typed;
        const QImage saved = QImage(written).convertToFormat(QImage::Format_RGB32);
        // Must stay an ASSERT, as the comparison of channels below relies on equal sizes.
        ASSERT_EQ(saved.size(), QSize(100, 50)) << c.Typed;
        if (c.Tolerance == 0)
            EXPECT_EQ(saved, Region(30, 40, 130, 90)) << c.Typed;
        else
            EXPECT_LE(MeanChannelDifference(saved, Region(30, 40, 130, 90)), c.Tolerance)
                << c.Typed;
        closed = false;
    }
    EXPECT_TRUE(errors.isEmpty()) << errors.join("|").toStdString();
}

// Text typed into the open box is part of the picture saved, as of the picture finished.
TEST_F(OverlayFinishTest, SaveWithTextTypedIntoTheOpenBox_WritesTheTextIntoTheFile) {
    // SetUp places only the glass and the cursor, so the palette file has to be added before the
    // overlay opens.
    Place("color.bmp", DataFile::Shipped,
          QString::fromLocal8Bit(qgetenv("TOLVA_SOURCE_DIR")) + "/images/");
    OpenWithRegion(30, 40, 130, 90);
    ASSERT_NE(frmcapturetool, nullptr);
    frmcapturetool->PNGButton4Click(frmcapturetool); // the text tool: the canvas comes
    ASSERT_NE(frmeditbmp, nullptr);
    const TPoint at{10, 12};
    // The position counts from the canvas's corner, not the overlay's; that is why the same
    // numbers serve below in the picture of the region alone.
    TMessage press{WM_LBUTTONDOWN, MK_LBUTTON, MakePointLParam(at.X, at.Y), 0};
    frmeditbmp->Perform(press);
    ASSERT_TRUE(frmtextinput && frmtextinput->Showing());
    // No further press follows, so the text is still uncommitted when the save begins.
    frmtextinput->Memo1->SetText("Ab");

    const QString path = folder.filePath("typed.png");
    AnswerSaveDialog(path);
    overlay->S1Click(overlay.data());
    ExpectSaveDialogAnswered();

    // The text as a press would commit it: red at 12 points, 6 right of and 2 above the box.
    QImage expected = Region(30, 40, 130, 90);
    TCanvas canvas(&expected);
    // Leaves the desktop visible between the strokes instead of filling a box behind the text.
    canvas.Brush.Style = bsClear;
    canvas.Font.Color = clRed;
    canvas.Font.SetSize(12);
    canvas.TextOut(at.X + 6, at.Y - 2, "Ab");
    // If the text drew nothing here, the expected picture would be the bare region and a save that
    // lost the text would pass.
    ASSERT_NE(expected, Region(30, 40, 130, 90));
    EXPECT_EQ(QImage(path).convertToFormat(QImage::Format_RGB32), expected);
    EXPECT_TRUE(errors.isEmpty()) << errors.join("|").toStdString();
}

TEST_F(OverlayFinishTest, Save_ReplacesAnExistingFileWhole) {
    const QString path = folder.filePath("shot.png");
    QFile old(path);
    ASSERT_TRUE(old.open(QIODevice::WriteOnly));
    // One mebibyte, far more than the 20000 bytes that 100 by 50 pixels take uncompressed, so
    // leftovers would show in the size.
    old.write(QByteArray(1 << 20, 'x'));
    old.close();
    OpenWithRegion(30, 40, 130, 90);
    AnswerSaveDialog(path);
    overlay->S1Click(overlay.data());
    ExpectSaveDialogAnswered();
    EXPECT_EQ(QImage(path).convertToFormat(QImage::Format_RGB32), Region(30, 40, 130, 90));
    // The picture alone would not prove the replacement, because a PNG reader stops at the end of
    // the image and ignores old bytes behind it.
    EXPECT_LT(QFileInfo(path).size(), 1 << 20);
}

TEST_F(OverlayFinishTest, Save_FailedWriteShowsTheSystemErrorWritesNothingAndCloses) {
    // No one may create files in /proc, not even root; the system says why.
    const int probe = open("/proc/tolva-probe", O_WRONLY | O_CREAT, 0644);
    ASSERT_LT(probe, 0);
    // Read right after the failed open, before another call can change errno. The overlay's
    // message must contain this same text, in whatever language the system uses.
    const QString systemText = QString::fromLocal8Bit(strerror(errno));
    OpenWithRegion(30, 40, 130, 90);
    AnswerSaveDialog("/proc/tolva-shot.png");
    // Right press inside the region; the pop-up menu's save entry is chosen.
    auto* menu = new ChoosingMenu(overlay.data());
    menu->Choice = overlay->S1;
    overlay->PopupMenu1 = menu;
    // The whole save happens inside this call: the menu returns its choice, the entry opens the
    // dialog and the armed answer confirms it.
    Send(WM_RBUTTONDOWN, 60, 60);
    ExpectSaveDialogAnswered();
    Settle();
    // An ASSERT, since the lines below read the first entry; it also requires that the failure is
    // reported just once.
    ASSERT_EQ(errors.size(), 1);
    EXPECT_TRUE(errors[0].contains(systemText)) << errors[0].toStdString();
    EXPECT_TRUE(errors[0].contains("/proc/tolva-shot.png")) << errors[0].toStdString();
    // A failed write still ends the capture, unlike a cancelled dialog, which leaves it open.
    EXPECT_TRUE(closed);
    EXPECT_FALSE(QFileInfo::exists("/proc/tolva-shot.png"));
}

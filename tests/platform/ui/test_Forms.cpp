// Forms: handlers bound by name with in-out parameters, close actions and deferred release.

#include "platform/ui/Application.h"
#include "platform/ui/FormResource.h"
#include "platform/ui/Forms.h"
#include "platform/ui/PaintPasses.h"

#include <QCoreApplication>
#include <gtest/gtest.h>

// Checks that a form's events reach methods looked up by their string names, that the action a
// close handler writes decides what becomes of the form, and that mouse coordinates and paint
// regions survive being packed or split. HandlerForm supplies the bound methods: a test picks
// ChosenAction, closes the form and then looks at its visibility or at a QPointer to it. The
// sender of the destroy event goes to a static member, because the form that raised it is gone by
// the time the test reads it. That member is shared by the tests and keeps its value from one to
// the next.
class HandlerForm : public TForm {
    Q_OBJECT
public:
    using TForm::TForm;
    Q_INVOKABLE void FormClose(TObject*, TCloseAction& Action) { Action = ChosenAction; }
    Q_INVOKABLE void FormDestroy(TObject* Sender) { DestroyedSender = Sender; }
    TCloseAction ChosenAction = caFree;
    static inline TObject* DestroyedSender = nullptr;
};

TEST(FormTest, BoundHandlers_ReceiveSenderAndWriteInOutParameters) {
    HandlerForm form(nullptr);
    ASSERT_TRUE(BindFormEvent(&form, "OnClose", &form, "FormClose"));
    // Starts at a value other than ChosenAction, so caFree below can only have come through the
    // reference.
    TCloseAction action = caHide;
    form.OnClose(&form, action);
    EXPECT_EQ(action, caFree);
    // An unknown event name is reported by the return value, an unknown handler name by an
    // exception.
    EXPECT_FALSE(BindFormEvent(&form, "OnNoSuchEvent", &form, "FormClose"));
    EXPECT_THROW(BindFormEvent(&form, "OnShow", &form, "NoSuchHandler"), Exception);
}

TEST(FormTest, CloseWithFree_ReleasesAfterTheHandlerAndRaisesOnDestroy) {
    QPointer<HandlerForm> form = new HandlerForm(nullptr);
    BindFormEvent(form, "OnClose", form, "FormClose");
    BindFormEvent(form, "OnDestroy", form, "FormDestroy");
    form->show();
    form->Close();
    EXPECT_FALSE(form.isNull()); // still alive until the event loop runs
    EXPECT_FALSE(form->isVisible());
    QCoreApplication::processEvents();
    EXPECT_TRUE(form.isNull());
    EXPECT_NE(HandlerForm::DestroyedSender, nullptr);
}

TEST(FormTest, CloseWithNone_KeepsTheForm) {
    HandlerForm form(nullptr);
    BindFormEvent(&form, "OnClose", &form, "FormClose");
    form.ChosenAction = caNone;
    form.show();
    form.Close();
    // A release put off by Close would take effect here, so the check comes after it.
    QCoreApplication::processEvents();
    EXPECT_TRUE(form.isVisible());
}

TEST(FormTest, OwnedForms_AreFreedWithTheirOwnerAndRaiseOnDestroy) {
    auto* owner = new HandlerForm(nullptr);
    auto* owned = new HandlerForm(owner);
    BindFormEvent(owned, "OnDestroy", owned, "FormDestroy");
    // Clears what an earlier test may have left, so the comparison below sees this run's sender.
    HandlerForm::DestroyedSender = nullptr;
    QPointer<HandlerForm> watch(owned);
    owner->Free();
    // No events are processed after Free, so the owned form must have gone during that call.
    EXPECT_TRUE(watch.isNull());
    EXPECT_EQ(HandlerForm::DestroyedSender, static_cast<TObject*>(owned));
}

TEST(FormTest, CloseHandlerError_GoesToTheErrorBoxAndTheFormClosesAsChosen) {
    int argc = 1;
    char name[] = "test_Forms";
    char* argv[] = {name, nullptr};
    TApplication application(argc, argv);
    QStringList shown;
    application.SetErrorBox([&](const QString& message) { shown << message; });
    HandlerForm form(nullptr);
    form.OnClose = [](TObject*, TCloseAction& action) {
        // Written before the throw, so the choice already stands in the caller's variable when the
        // exception leaves the handler.
        action = caNone;
        throw Exception("cannot close yet");
    };
    form.show();
    EXPECT_NO_THROW(form.Close());
    EXPECT_EQ(shown, QStringList{"cannot close yet"});
    EXPECT_TRUE(form.isVisible());
}

TEST(FormTest, MouseMessages_CarrySignedCoordinates) {
    // The last pair holds the limits of a signed 16-bit number; read as unsigned, -5 would come
    // back as 65531.
    const struct { int X, Y; } cases[] = {{0, 0}, {3839, 2159}, {-5, -1}, {32767, -32768}};
    for (const auto& c : cases) {
        const LPARAM lp = MakePointLParam(c.X, c.Y);
        EXPECT_EQ(LParamX(lp), c.X);
        EXPECT_EQ(LParamY(lp), c.Y);
    }
}

// A region of thin strips far apart is painted strip by strip, close pieces together; the
// passes always cover the region and stay inside its bounding rectangle.
TEST(PaintPassesTest, CoverTheRegion_ThinStripsApartInPassesOfTheirOwn) {
    const QRect outer(100, 100, 600, 400);
    // A frame 4 pixels thick: 600 x 400 less 592 x 392 leaves 7936 pixels, against 240000 in its
    // bounding rectangle.
    const QRegion outline = QRegion(outer).subtracted(outer.adjusted(4, 4, -4, -4));
    // The squares span x 10 to 29 and 32 to 51, so one pass over both is 42 wide and paints 40
    // pixels of gap.
    const QRegion closePair = QRegion(10, 10, 20, 20).united(QRect(32, 10, 20, 20));
    const struct {
        const char* Name;
        QRegion Region;
        size_t MostPasses;
        qint64 MostPixels;
    } cases[] = {
        {"one rectangle", QRegion(5, 6, 70, 80), 1, 70 * 80},
        {"an outline", outline, 4, 2 * (600 + 400) * 4 + 64},
        {"two rectangles close by", closePair, 1, 42 * 20},
        {"nothing", QRegion(), 0, 0},
    };
    for (const auto& c : cases) {
        const std::vector<QRect> passes = PaintPasses(c.Region);
        QRegion covered;
        qint64 pixels = 0;
        for (const QRect& pass : passes) {
            covered += pass;
            // Summed pass by pass, so pixels in overlapping passes count twice, while the covered
            // region merges them.
            pixels += qint64(pass.width()) * pass.height();
            EXPECT_TRUE(c.Region.boundingRect().contains(pass)) << c.Name;
        }
        EXPECT_TRUE(c.Region.subtracted(covered).isEmpty()) << c.Name;
        EXPECT_LE(passes.size(), c.MostPasses) << c.Name;
        EXPECT_LE(pixels, c.MostPixels) << c.Name;
    }
}

#include "test_Forms.moc"

// The save dialog and the pop-up menu: what they show, what the user's choice gives back,
// and that they belong to the window they are shown over.

#include "platform/ui/Dialogs.h"
#include "platform/ui/Menus.h"
#include "tests/support/ModalAnswer.h"

#include <QAction>
#include <QApplication>
#include <QFileDialog>
#include <QMenu>
#include <QTemporaryDir>
#include <QTest>
#include <QWidget>
#include <gtest/gtest.h>

namespace {

// Descriptions and patterns alternate, separated by bars. Filter indexes count the pairs from 1,
// so bitmap is 1, JPEG is 2 and PNG is 3.
const QString PictureFilter = "Bitmaps (*.bmp)|*.bmp|JPEG Image File (*.jpg)|*.jpg|Portable "
                              "Network Graphics(*.png)|*.png";

// Stands in for the user: looks at the dialog as set up, then types a name and confirms,
// or cancels when Typed is empty.
class ScriptedSaveDialog : public TSaveDialog {
public:
    using TSaveDialog::TSaveDialog;
    QString Typed;
    QString Folder;
    // Description of the entry to switch to before confirming; empty keeps the preselected one.
    QString PickFilter;
    QString SeenTitle, SeenFilter, SeenName;
    bool SeenNoOverwriteQuestion = false, SeenOwnDialog = false;

protected:
    // Takes the place of the modal loop, so no window waits for input. The Seen fields are filled
    // before anything is changed and thus hold the state that Execute prepared, even when the
    // dialog is then cancelled.
    int Run(QFileDialog& dialog) override {
        SeenTitle = dialog.windowTitle();
        SeenFilter = dialog.selectedNameFilter();
        // value(0) gives an empty string when nothing is selected, where indexing would be
        // invalid.
        SeenName = dialog.selectedFiles().value(0);
        SeenNoOverwriteQuestion = dialog.testOption(QFileDialog::DontConfirmOverwrite);
        SeenOwnDialog = dialog.testOption(QFileDialog::DontUseNativeDialog);
        if (Typed.isEmpty())
            return QDialog::Rejected;
        if (!PickFilter.isEmpty()) {
            dialog.selectNameFilter(PickFilter);
            // Selecting a filter from code does not emit this signal, which Qt sends for a user's
            // choice. It is sent by hand so that code listening for it reacts as it would to a
            // real click.
            emit dialog.filterSelected(PickFilter);
        }
        // The folder is set first because the typed name is relative to it.
        dialog.setDirectory(Folder);
        dialog.selectFile(Typed);
        QMetaObject::invokeMethod(&dialog, "accept"); // protected, but a slot
        // The dialog's own result is returned because accept() can turn a name down and leave the
        // dialog unaccepted.
        return dialog.result();
    }
};

TEST(SaveDialogTest, Execute_ShowsTitleProposedNameAndChosenFilter) {
    QTemporaryDir dir;
    ScriptedSaveDialog dialog(nullptr);
    dialog.SetTitle("保存为");
    dialog.SetFilter(PictureFilter);
    // Deliberately differs from the chosen filter. The proposed name must end in .png, which shows
    // that the filter's extension is preferred to this default.
    dialog.SetDefaultExt(".bmp");
    dialog.SetFileName("截图202401311705");
    dialog.SetFilterIndex(3);

    EXPECT_FALSE(dialog.Execute());

    EXPECT_EQ(dialog.SeenTitle, "保存为");
    EXPECT_EQ(dialog.SeenFilter, "Portable Network Graphics(*.png)");
    // Only the end is compared, since the selected file is reported with its folder in front.
    EXPECT_TRUE(dialog.SeenName.endsWith("截图202401311705.png"));
    EXPECT_TRUE(dialog.SeenNoOverwriteQuestion);
    EXPECT_TRUE(dialog.SeenOwnDialog);
    // Cancelling leaves the properties as they were.
    EXPECT_EQ(dialog.FileName(), "截图202401311705");
    EXPECT_EQ(dialog.FilterIndex(), 3);
}

struct TypedCase {
    const char* Typed;
    const char* Filter; // empty: keep the preselected PNG entry
    const char* Expected;
    // The index expected after the dialog closes, counted from 1.
    int FilterIndex;
};

class SaveDialogNameTest : public testing::TestWithParam<TypedCase> {};

TEST_P(SaveDialogNameTest, Execute_GivesTypedNameWithChosenFiltersExtension) {
    const TypedCase& c = GetParam();
    QTemporaryDir dir;
    ScriptedSaveDialog dialog(nullptr);
    dialog.SetFilter(PictureFilter);
    dialog.SetDefaultExt(".bmp");
    dialog.SetFilterIndex(3);
    dialog.Typed = c.Typed;
    dialog.Folder = dir.path();
    dialog.PickFilter = c.Filter;

    ASSERT_TRUE(dialog.Execute());

    EXPECT_EQ(dialog.FileName(), dir.filePath(c.Expected));
    EXPECT_EQ(dialog.FilterIndex(), c.FilterIndex);
}

// A typed extension is kept, including its capitals: "shot.Jpg" stays as it is although the PNG
// entry, 3, is still selected. A name without one takes the extension of the filter selected at
// the end.
INSTANTIATE_TEST_SUITE_P(
    Names, SaveDialogNameTest,
    testing::Values(TypedCase{"shot", "", "shot.png", 3}, TypedCase{"shot.Jpg", "", "shot.Jpg", 3},
                    TypedCase{"shot", "JPEG Image File (*.jpg)", "shot.jpg", 2},
                    TypedCase{"shot", "Bitmaps (*.bmp)", "shot.bmp", 1}));

TEST(SaveDialogTest, NameFilters_KeepDescriptionsThatShowTheirPattern) {
    EXPECT_EQ(SaveDialogNameFilters(PictureFilter),
              (QStringList{"Bitmaps (*.bmp)", "JPEG Image File (*.jpg)",
                           "Portable Network Graphics(*.png)"}));
    // "Pictures" does not show its pattern, so the pattern is added in brackets, with the
    // semicolon turned into the space that Qt uses between patterns.
    EXPECT_EQ(SaveDialogNameFilters("Pictures|*.png;*.jpg"), QStringList{"Pictures (*.png *.jpg)"});
}

// The real modal loop: the dialog is a child of the window it was shown over.
TEST(SaveDialogTest, Execute_DialogBelongsToParentWindow) {
    QWidget overlay;
    TSaveDialog dialog(&overlay);
    QWidget* seenParent = nullptr;
    // Must exist before Execute, which does not return until the dialog closes. The first function
    // finds the dialog once it is the active modal widget, and the second answers it.
    const ModalAnswer cancel(
        [] { return qobject_cast<QFileDialog*>(QApplication::activeModalWidget()); },
        [&](QWidget& shown) {
            seenParent = shown.parentWidget();
            // The cast is valid because the finder above yields nothing but a QFileDialog.
            // Rejecting ends the modal loop and lets Execute return false.
            static_cast<QFileDialog&>(shown).reject();
        });

    EXPECT_FALSE(dialog.Execute(&overlay));
    // Execute returning false does not prove that the callback ran, so this is checked before the
    // parent it recorded.
    ASSERT_TRUE(cancel.Answered());
    EXPECT_FALSE(cancel.ClosedByForce());
    EXPECT_EQ(seenParent, &overlay);
}

class ScriptedMenu : public TPopupMenu {
public:
    using TPopupMenu::TPopupMenu;
    QStringList Shown;
    QPoint At;
    int Choose = -1; // index among the menu's actions, or none

protected:
    TMenuItem* Run(QMenu& menu, int x, int y) override {
        At = QPoint(x, y);
        // Hidden items are left out of Shown, but they still count in the index that Choose refers
        // to.
        for (QAction* action : menu.actions())
            if (action->isVisible())
                Shown << action->text();
        if (Choose < 0)
            return nullptr;
        // Each action carries its menu item as a QObject pointer in its data, and the cast turns
        // that back into the item. Choose must be less than the number of actions.
        return qobject_cast<TMenuItem*>(menu.actions()[Choose]->data().value<QObject*>());
    }
};

struct Menu {
    // Members are initialised in the order they are declared, so S1 is created before C1. The
    // handlers below capture this, so the object must stay where it was built and outlive any
    // click.
    explicit Menu(ScriptedMenu* menu)
        : Popup(menu), S1(new TMenuItem(menu)), C1(new TMenuItem(menu)) {
        S1->SetCaption("图片另存为(&S)...");
        C1->SetCaption("复制图片到剪切板(&C)");
        C1->SetVisible(false);
        // Both handlers add to one list, so a click on the wrong item or a second click would show
        // up in the comparison.
        S1->OnClick = [this](TObject* sender) { Clicked << sender; };
        C1->OnClick = [this](TObject* sender) { Clicked << sender; };
    }
    ScriptedMenu* Popup;
    TMenuItem* S1;
    TMenuItem* C1;
    QList<TObject*> Clicked;
};

TEST(PopupMenuTest, Popup_ShowsVisibleItemsAtPointAndClicksChoice) {
    ScriptedMenu popup(nullptr);
    Menu menu(&popup);
    popup.Choose = 0;

    popup.Popup(120, 45);

    EXPECT_EQ(popup.Shown, QStringList{"图片另存为(&S)..."});
    EXPECT_EQ(popup.At, QPoint(120, 45));
    EXPECT_EQ(menu.Clicked, QList<TObject*>{menu.S1});
}

// Choose keeps its default of -1, so Run returns null, as when the user closes the menu without
// picking anything.
TEST(PopupMenuTest, Popup_ClosedWithoutChoiceClicksNothing) {
    ScriptedMenu popup(nullptr);
    Menu menu(&popup);

    popup.Popup(0, 0);

    EXPECT_TRUE(menu.Clicked.isEmpty());
}

// The real menu: the accelerator letter of the visible item chooses it.
TEST(PopupMenuTest, Popup_AcceleratorChoosesItem) {
    QWidget overlay;
    TPopupMenu popup(&overlay);
    auto* s1 = new TMenuItem(&popup);
    s1->SetCaption("图片另存为(&S)...");
    auto* c1 = new TMenuItem(&popup);
    c1->SetCaption("复制图片到剪切板(&C)");
    c1->SetVisible(false);
    QList<TObject*> clicked;
    s1->OnClick = [&](TObject* sender) { clicked << sender; };
    c1->OnClick = [&](TObject* sender) { clicked << sender; };
    // Set up before Popup, because the real menu holds control until it closes.
    const ModalAnswer press([] { return QApplication::activePopupWidget(); },
                            [](QWidget& shown) {
                                // The hidden item's letter is pressed first. If it still worked,
                                // C1 would appear in the list and the comparison with S1 alone
                                // would fail.
                                QTest::keyClick(&shown, Qt::Key_C); // hidden: no effect
                                QTest::keyClick(&shown, Qt::Key_S);
                            });

    popup.Popup(10, 10);

    ASSERT_TRUE(press.Answered());
    EXPECT_FALSE(press.ClosedByForce());
    EXPECT_EQ(clicked, QList<TObject*>{s1});
}

} // namespace

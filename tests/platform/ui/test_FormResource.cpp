// The form-resource reader: a whole resource read into a form, and a table of bad
// resources, each refused with an error that names the component and what is at fault.

#include "platform/ui/FormResource.h"
#include "platform/ui/Forms.h"
#include "platform/ui/Menus.h"

#include <gtest/gtest.h>

// A component that keeps what the reader handed it.
class TRecorder : public TComponent {
    Q_OBJECT
    Q_PROPERTY(int Level READ Level WRITE SetLevel)
public:
    // The registry is handed only the static meta-object, and Qt can construct an object from that
    // only through a constructor marked Q_INVOKABLE. Without the mark the class would register but
    // could not be created by name.
    Q_INVOKABLE explicit TRecorder(QObject* owner) : TComponent(owner) {}
    int Level() const { return FLevel; }
    // Notes whether the loading state was on at the moment of this call. The test reads the note
    // after the read has finished, when Loading() itself no longer tells.
    void SetLevel(int level) {
        FLevel = level;
        FSetWhileLoading = Loading();
    }
    // The bytes arrive here already decoded from the resource's hex text: "00ff7A" comes in as the
    // three bytes 00, ff and 7a.
    void ReadBinaryProperty(const QString& name, const QByteArray& data) override {
        if (name != "Data")
            TComponent::ReadBinaryProperty(name, data);
        FData = data;
    }
    void Loaded() override { FLoadedAfterAll = Owner() && Owner()->property("Item1").isValid(); }

    int FLevel = 0;
    bool FSetWhileLoading = false;
    QByteArray FData;
    bool FLoadedAfterAll = false;
};

// The member properties are how the reader reaches the fields by name, so each property name must
// equal the component's "name" in the JSON. A component with no such property, like Recorder2 in
// the table below, is refused.
class TResourceForm : public TForm {
    Q_OBJECT
    Q_PROPERTY(TRecorder* Recorder1 MEMBER Recorder1)
    Q_PROPERTY(TPopupMenu* PopupMenu1 MEMBER PopupMenu1)
    Q_PROPERTY(TMenuItem* Item1 MEMBER Item1)
public:
    using TForm::TForm;
    // The reference parameter is what makes this an in-out handler: the caller reads the chosen
    // action from its own variable after the call.
    Q_INVOKABLE void FormClose(TObject*, TCloseAction& Action) { Action = caFree; }
    // Differs from FormClose only in the type of the second parameter, so a binding that compared
    // just names or parameter counts would accept it.
    Q_INVOKABLE void WrongClose(TObject*, int& Action) { Action = 0; }
    Q_INVOKABLE void Item1Click(TObject* Sender) { ClickedBy = Sender; }
    // Takes one parameter, as Item1Click does, but a QString in place of the sender pointer, so
    // only a check of types can refuse it.
    Q_INVOKABLE void WrongClick(QString Sender) { (void)Sender; }

    // The fields start null, so the non-null checks after the read prove that the reader filled
    // them.
    TRecorder* Recorder1 = nullptr;
    TPopupMenu* PopupMenu1 = nullptr;
    TMenuItem* Item1 = nullptr;
    TObject* ClickedBy = nullptr;
};

namespace {

// Each test calls this for itself and so can run alone. When several run in one process the same
// class is registered again, which the registry has to accept.
void RegisterRecorder() {
    RegisterComponentClass(&TRecorder::staticMetaObject);
}

// A resource of the test form around one component description.
QByteArray WithComponent(const char* component) {
    // The description is pasted in as it stands, so it must be one complete JSON object. The
    // enclosing form is Form1, which is why the expected error paths can start with that name.
    return QByteArray(R"({"name": "Form1", "components": [)") + component + "]}";
}

} // namespace

// Reads one resource that uses every section at once, then checks the form, the recorder, the
// nested menu item and finally the two bound events by firing them.
TEST(FormResourceTest, GoodResource_SetsPropertiesCreatesComponentsAndBindsEvents) {
    RegisterRecorder();
    TResourceForm form(nullptr);
    // Item1 lies inside PopupMenu1, yet its field and its handler both belong to the form, so the
    // reader has to look them up on the root and not on the parent. The hex text mixes lower and
    // upper case on purpose of the same check.
    ReadFormResource(&form, R"({
        "name": "Form1",
        "properties": {"Caption": "Shot", "Color": "clRed", "Font": {"Name": "Tahoma", "Height": -13}},
        "events": {"OnClose": "FormClose"},
        "components": [
            {"name": "Recorder1", "class": "TRecorder", "properties": {"Level": 7},
             "binary": {"Data": "00ff7A"}},
            {"name": "PopupMenu1", "class": "TPopupMenu", "components": [
                {"name": "Item1", "class": "TMenuItem", "properties": {"Caption": "&Save"},
                 "events": {"OnClick": "Item1Click"}}]}
        ]})");

    EXPECT_EQ(form.objectName(), "Form1");
    EXPECT_EQ(form.Caption(), "Shot");
    EXPECT_EQ(form.Color(), clRed);
    EXPECT_EQ(form.FontName(), "Tahoma");
    EXPECT_EQ(form.FontHeight(), -13);
    // Asserted, not just expected, because the lines below go through the pointer.
    ASSERT_NE(form.Recorder1, nullptr);
    EXPECT_EQ(form.Recorder1->Level(), 7);
    // The two checks belong together: the loading state was on while Level was set and is off
    // again once the read has returned.
    EXPECT_TRUE(form.Recorder1->FSetWhileLoading);
    EXPECT_FALSE(form.Recorder1->Loading());
    // The length is given because the first byte is zero. Built from the text alone, the expected
    // array would end there and be empty.
    EXPECT_EQ(form.Recorder1->FData, QByteArray("\x00\xff\x7a", 3));
    EXPECT_TRUE(form.Recorder1->FLoadedAfterAll);
    ASSERT_NE(form.PopupMenu1, nullptr);
    ASSERT_NE(form.Item1, nullptr);
    // The nested component has become an entry of its parent's item list, and it is the same
    // object that the form's field points to.
    EXPECT_EQ(form.PopupMenu1->Items(), QList<TMenuItem*>{form.Item1});
    EXPECT_EQ(form.Item1->Caption(), "&Save");

    // Click raises the OnClick that the resource bound to Item1Click, and the sender must be the
    // item, not the form that holds the handler.
    form.Item1->Click();
    EXPECT_EQ(form.ClickedBy, form.Item1);
    // Starts from a value other than caFree, so the result can only have come from FormClose.
    TCloseAction action = caHide;
    form.OnClose(&form, action);
    EXPECT_EQ(action, caFree);
}

// Name becomes the suffix of the test's name, so it has to be unique in the table and made of
// letters and digits.
struct BadResource {
    const char* Name;
    QByteArray Json;
    QStringList Named; // what the error must name
};

class BadResourceTest : public testing::TestWithParam<BadResource> {};

// Each case gets a new form, so nothing that was read before an error can leak into the next case.
TEST_P(BadResourceTest, IsRefusedWithAnErrorNamingTheFault) {
    RegisterRecorder();
    TResourceForm form(nullptr);
    try {
        ReadFormResource(&form, GetParam().Json);
        // Reached only if the reader threw nothing. FAIL records the failure and leaves the test,
        // so the catch block below is not involved.
        FAIL() << "the resource was read";
    } catch (const Exception& error) {
        // Every fragment is looked for, and a missing one does not stop the loop. The match is on
        // a part of the message, so "Recorder1.Depth" is also found inside a longer path.
        for (const QString& part : GetParam().Named)
            EXPECT_TRUE(error.Message().contains(part))
                << error.Message().toStdString() << " does not name " << part.toStdString();
    }
}

// The cases isolate one fault each. "0g" has an even length but a bad digit, while "0ff" has good
// digits but half a byte too few. Broken JSON yields no component name to report, so that error is
// expected to name the form's class instead. The wrong-type case for OnClose must show both the
// type found, int&, and the type wanted, TCloseAction.
INSTANTIATE_TEST_SUITE_P(
    FormResource, BadResourceTest,
    testing::Values(BadResource{"UnknownClass",
                                WithComponent(R"({"name": "Recorder1", "class": "TNoSuch"})"),
                                {"Form1.Recorder1", "TNoSuch"}},
                    BadResource{"UnknownProperty",
                                WithComponent(R"({"name": "Recorder1", "class": "TRecorder",
                                      "properties": {"Depth": 3}})"),
                                {"Recorder1.Depth", "does not exist"}},
                    BadResource{"UnknownNestedProperty",
                                R"({"name": "Form1", "properties": {"Font": {"Style": 1}}})",
                                {"Form1.Font.Style", "does not exist"}},
                    BadResource{"ComponentWithoutField",
                                WithComponent(R"({"name": "Recorder2", "class": "TRecorder"})"),
                                {"Form1.Recorder2", "TRecorder"}},
                    BadResource{"UnknownEvent",
                                R"({"name": "Form1", "events": {"OnWobble": "FormClose"}})",
                                {"Form1.OnWobble", "does not exist"}},
                    BadResource{"UnknownHandler",
                                R"({"name": "Form1", "events": {"OnClose": "FormShut"}})",
                                {"Form1.OnClose", "FormShut"}},
                    BadResource{"FormHandlerOfWrongTypes",
                                R"({"name": "Form1", "events": {"OnClose": "WrongClose"}})",
                                {"Form1.OnClose", "WrongClose", "int&", "TCloseAction"}},
                    BadResource{"ComponentHandlerOfWrongTypes",
                                WithComponent(R"({"name": "Item1", "class": "TMenuItem",
                                      "events": {"OnClick": "WrongClick"}})"),
                                {"Item1.OnClick", "WrongClick", "QString"}},
                    BadResource{"InvalidJson",
                                R"({"name": "Form1", "properties": {)",
                                {"TResourceForm", "invalid"}},
                    BadResource{"BinaryNotHex",
                                WithComponent(R"({"name": "Recorder1", "class": "TRecorder",
                                      "binary": {"Data": "0g"}})"),
                                {"Recorder1.Data", "hex"}},
                    BadResource{"BinaryOddLength",
                                WithComponent(R"({"name": "Recorder1", "class": "TRecorder",
                                      "binary": {"Data": "0ff"}})"),
                                {"Recorder1.Data", "hex"}}),
    [](const testing::TestParamInfo<BadResource>& info) { return info.param.Name; });

#include "test_FormResource.moc"

// Every text that the program's forms and menus show has a glyph in an installed font: no
// character is drawn as the missing-glyph box, in the fonts the program draws them with.

#include "platform/ui/Graphics.h"

#include <QApplication>
#include <QDirIterator>
#include <QFile>
#include <QGlyphRun>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTextLayout>
#include <gtest/gtest.h>

namespace {

struct FormTexts {
    QStringList Texts;
    QStringList FontNames;
};

// The string values of every "properties" object in a form resource (captions, titles, hints,
// filters), and the font names it asks for.
void Collect(const QJsonValue& value, FormTexts& found) {
    if (value.isArray()) {
        for (const QJsonValue& item : value.toArray())
            Collect(item, found);
        return;
    }
    if (!value.isObject())
        return;
    const QJsonObject object = value.toObject();
    const QJsonObject properties = object["properties"].toObject();
    for (auto it = properties.begin(); it != properties.end(); ++it) {
        if (it.value().isString())
            found.Texts << it.value().toString();
        else if (it.key() == "Font")
            found.FontNames << it.value().toObject()["Name"].toString();
    }
    Collect(object["components"], found);
}

FormTexts ProgramTexts() {
    FormTexts found;
    QDirIterator forms(":/forms");
    while (forms.hasNext()) {
        QFile file(forms.next());
        EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << file.fileName().toStdString();
        Collect(QJsonDocument::fromJson(file.readAll()).object(), found);
    }
    return found;
}

// Whether the font, with the toolkit's fallback fonts, draws some character of the text as
// the missing-glyph box (glyph 0).
bool HasMissingGlyph(const QString& text, const QFont& font) {
    QTextLayout layout(text, font);
    layout.beginLayout();
    layout.createLine();
    layout.endLayout();
    for (const QGlyphRun& run : layout.glyphRuns())
        if (run.glyphIndexes().contains(0u))
            return true;
    return false;
}

QFont CanvasFont(const QString& name) {
    TCanvas canvas;
    canvas.Font.Name = name;
    canvas.Font.Height = -11;
    return canvas.QtFont();
}

} // namespace

TEST(FormResourceGlyphs, TheCheckFindsACharacterThatNoFontHas) {
    // Linear A: in no font that the program or the test machine installs.
    const QString text = QStringLiteral("A") + QString::fromUcs4(U"\U00010600");
    EXPECT_TRUE(HasMissingGlyph(text, QApplication::font()));
}

TEST(FormResourceGlyphs, EveryTextOfEveryFormHasItsGlyphs) {
    const FormTexts found = ProgramTexts();
    ASSERT_TRUE(found.Texts.contains(QStringLiteral("保存为")));
    ASSERT_TRUE(found.Texts.contains(QStringLiteral("图片另存为(&S)...")));

    // Menus and dialogs draw in the application's font, forms' canvases in their own.
    QList<QFont> fonts = {QApplication::font()};
    for (const QString& name : found.FontNames)
        fonts << CanvasFont(name);
    for (const QFont& font : fonts)
        for (const QString& text : found.Texts)
            EXPECT_FALSE(HasMissingGlyph(text, font))
                << text.toStdString() << " in " << font.family().toStdString();
}

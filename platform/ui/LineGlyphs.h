#pragma once
// Glyphs of single lines of text in one font, placed where shaping places them.
//
// Shaping is most of what writing a short line costs, and the overlay writes lines that
// change with every pointer move. A line whose characters are each one glyph of the font,
// and whose neighbours neither kern nor join, comes out of shaping as the characters'
// glyphs side by side at their advances: such a line is placed from each character's glyph
// and advance, and from whether each pair of neighbours adjoins that plainly. Both are
// learned by shaping the character, or the pair, once.

#include <QFont>
#include <QGlyphRun>
#include <QHash>
#include <QRawFont>
#include <QString>
#include <QTextLayout>
#include <optional>

// Shapes the layout's text as the canvas writes a line: in one piece, never wrapped.
QTextLine LayOutOneLine(QTextLayout& layout);

class LineGlyphs {
public:
    explicit LineGlyphs(const QFont& font);

    struct Line {
        // From the line's origin on its baseline.
        QGlyphRun Glyphs;
        // As a shaped line measures it.
        qreal Width = 0;
    };
    // Nothing where the line must be shaped.
    std::optional<Line> Place(const QString& text);

private:
    struct Glyph {
        quint32 Index;
        qreal Advance;
    };
    std::optional<Glyph> GlyphOf(QChar c);
    bool AdjoinPlainly(QChar left, QChar right, const Glyph& leftGlyph, const Glyph& rightGlyph);

    QFont FFont;
    // The font the plain characters' glyphs come from: the first one's.
    QRawFont FRaw;
    QHash<char16_t, std::optional<Glyph>> FGlyphs;
    QHash<quint32, bool> FPairs;
};

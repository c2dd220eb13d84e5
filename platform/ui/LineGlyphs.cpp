/*
 * Builds a line of positioned glyphs from two caches, one of single characters and one of ordered
 * pairs of neighbours, both filled by shaping with QTextLayout on first need. Place walks the
 * text, asks GlyphOf for each character and AdjoinPlainly for each pair, and gives up at the first
 * refusal. Refusals are cached as well, so asking again shapes nothing. GlyphOf has to run before
 * AdjoinPlainly, because it sets the raw font that pairs are compared with.
 */
#include "platform/ui/LineGlyphs.h"

#include <QTextLayout>
#include <QTextOption>

// The returned QTextLine refers into the layout, so it may be used only while the layout lives.
QTextLine LayOutOneLine(QTextLayout& layout) {
    QTextOption oneLine;
    oneLine.setWrapMode(QTextOption::NoWrap);
    layout.setTextOption(oneLine);
    layout.beginLayout();
    QTextLine line = layout.createLine();
    layout.endLayout();
    return line;
}

namespace {

QList<QGlyphRun> ShapedLine(const QString& text, const QFont& font, qreal* width = nullptr) {
    QTextLayout layout(text, font);
    const QTextLine line = LayOutOneLine(layout);
    if (width)
        *width = line.naturalTextWidth();
    return layout.glyphRuns();
}

// Latin letters, digits and the common signs: written left to right whatever their
// neighbours, none of them a mark that combines with the character before it, a control
// or an invisible format character.
bool MayStandAlone(QChar c) {
    const char16_t u = c.unicode();
    const bool control = u < 0x20 || (u >= 0x7F && u <= 0x9F);
    const bool softHyphen = u == 0xAD;
    // The upper bound also turns away surrogate halves (0xD800 and up), so a character made of two
    // code units is left to shaping.
    return u <= 0x24F && !control && !softHyphen;
}

} // namespace

LineGlyphs::LineGlyphs(const QFont& font) : FFont(font) {}

std::optional<LineGlyphs::Line> LineGlyphs::Place(const QString& text) {
    // A shaped line's width leaves out the spaces that end it.
    if (text.isEmpty() || text.back().isSpace())
        return std::nullopt;
    QList<quint32> indexes;
    QList<QPointF> positions;
    indexes.reserve(text.size());
    positions.reserve(text.size());
    qreal x = 0;
    std::optional<Glyph> previous;
    QChar previousChar;
    for (const QChar c : text) {
        const std::optional<Glyph> glyph = GlyphOf(c);
        if (!glyph || (previous && !AdjoinPlainly(previousChar, c, *previous, *glyph)))
            return std::nullopt;
        indexes.push_back(glyph->Index);
        positions.push_back({x, 0});
        // Advances of 7 and 5 put the glyphs at 0 and 7 and give a width of 12.
        x += glyph->Advance;
        previous = glyph;
        previousChar = c;
    }
    Line line;
    line.Glyphs.setRawFont(FRaw);
    line.Glyphs.setGlyphIndexes(indexes);
    line.Glyphs.setPositions(positions);
    line.Width = x;
    return line;
}

std::optional<LineGlyphs::Glyph> LineGlyphs::GlyphOf(QChar c) {
    if (const auto known = FGlyphs.constFind(c.unicode()); known != FGlyphs.constEnd())
        return *known;
    std::optional<Glyph> glyph;
    qreal width = 0;
    const QList<QGlyphRun> runs =
        MayStandAlone(c) ? ShapedLine(QString(c), FFont, &width) : QList<QGlyphRun>{};
    // Only a single glyph that starts at the origin can be described by an index and an advance
    // alone.
    if (runs.size() == 1 && runs[0].glyphIndexes().size() == 1 && runs[0].positions()[0].x() == 0) {
        if (!FRaw.isValid())
            FRaw = runs[0].rawFont();
        const quint32 index = runs[0].glyphIndexes()[0];
        const QList<QPointF> advances = FRaw.advancesForGlyphIndexes({index});
        // A space alone measures nothing; its advance shows where the next character
        // stands, which each pair checks.
        if (runs[0].rawFont() == FRaw && advances.size() == 1 &&
            (c.isSpace() || advances[0].x() == width))
            glyph = Glyph{index, advances[0].x()};
    }
    FGlyphs.insert(c.unicode(), glyph);
    return glyph;
}

bool LineGlyphs::AdjoinPlainly(QChar left, QChar right, const Glyph& leftGlyph,
                               const Glyph& rightGlyph) {
    // The order counts: "AV" has the key 0x00410056 and "VA" 0x00560041, as the two may kern
    // differently.
    const quint32 pair = (quint32(left.unicode()) << 16) | right.unicode();
    if (const auto known = FPairs.constFind(pair); known != FPairs.constEnd())
        return *known;
    const QList<QGlyphRun> runs = ShapedLine(QString(left) + right, FFont);
    // A ligature, a substituted glyph or a different raw font fails here, before any position is
    // looked at.
    bool plain = runs.size() == 1 && runs[0].rawFont() == FRaw &&
                 runs[0].glyphIndexes() == QList<quint32>{leftGlyph.Index, rightGlyph.Index};
    if (plain) {
        // The index comparison has shown that there are two glyphs, so both positions exist.
        // Kerning shows as a second x that differs from the left glyph's advance.
        const QList<QPointF> at = runs[0].positions();
        plain = at[0].x() == 0 && at[1].x() == leftGlyph.Advance && at[1].y() == at[0].y();
    }
    FPairs.insert(pair, plain);
    return plain;
}

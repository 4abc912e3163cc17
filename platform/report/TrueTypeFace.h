#pragma once

#include <QByteArray>
#include <QHash>
#include <QString>

#include <functional>
#include <set>
#include <vector>

namespace report {

// A TrueType face read from its tables: what a PDF needs to show text in it (glyphs of characters,
// advances, the descriptor's figures) and a subset of it to embed. The subset keeps the glyph
// numbers of the face and empties the glyphs no page uses, so text can be encoded before the
// subset is known.
class TrueTypeFace
{
public:
    // The table of a tag ("glyf", "head", ...), empty when the face has none.
    using TableReader = std::function<QByteArray(const char *tag)>;

    // Throws rtl::Error for a face without the tables of TrueType outlines.
    explicit TrueTypeFace(const TableReader &tables);

    // The glyph of a character, 0 (the missing glyph) when the face has none.
    quint16 glyph(char32_t c) const { return m_glyphs.value(c, 0); }
    // Advance of a glyph in thousandths of the font size.
    double advance(quint16 glyph) const;
    int glyphCount() const { return int(m_advances.size()); }

    const QString &postScriptName() const { return m_postScriptName; }
    int unitsPerEm() const { return m_unitsPerEm; }
    // In thousandths of the font size, as a PDF font descriptor gives them.
    int ascent() const { return scaled(m_ascent); }
    int descent() const { return scaled(m_descent); }
    int capHeight() const { return scaled(m_capHeight); }
    int boxLeft() const { return scaled(m_box[0]); }
    int boxBottom() const { return scaled(m_box[1]); }
    int boxRight() const { return scaled(m_box[2]); }
    int boxTop() const { return scaled(m_box[3]); }
    double italicAngle() const { return m_italicAngle; }
    bool fixedPitch() const { return m_fixedPitch; }
    // Underline below the baseline and its thickness, in thousandths of the font size.
    double underlinePosition() const { return 1000.0 * m_underlinePosition / m_unitsPerEm; }
    double underlineThickness() const { return 1000.0 * m_underlineThickness / m_unitsPerEm; }

    // A font file with only these glyphs (and the parts of composite glyphs they name) drawn.
    QByteArray subset(const std::set<quint16> &glyphs) const;

private:
    int scaled(int units) const { return int(units * 1000 / m_unitsPerEm); }
    void readCharacterMap(const QByteArray &cmap);
    QByteArray glyphData(quint16 glyph) const;

    QHash<char32_t, quint16> m_glyphs;
    std::vector<quint16> m_advances;
    std::vector<quint32> m_offsets; // into glyf, one more than glyphs
    QByteArray m_glyf;
    // The tables copied into a subset as they are; loca and glyf are written anew.
    std::vector<std::pair<QByteArray, QByteArray>> m_kept;
    QString m_postScriptName;
    int m_unitsPerEm = 1000;
    int m_ascent = 0;
    int m_descent = 0;
    int m_capHeight = 0;
    int m_box[4] = {};
    double m_italicAngle = 0;
    bool m_fixedPitch = false;
    int m_underlinePosition = 0;
    int m_underlineThickness = 0;
};

} // namespace report

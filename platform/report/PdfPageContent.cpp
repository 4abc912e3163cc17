/*
 * Turns the items of one page into a compressed content stream, in their order, so that later
 * items paint over earlier ones. While the builder appends operators it also collects the faces,
 * pictures, opacities and glyphs used, and the operators name the first three by their position in
 * those lists. A text that cannot be shown clears the drawable flag, which stops the walk and
 * leaves the stream unmade.
 */
#include "PdfPageContent.h"

#include "PdfObjectWriter.h"
#include "TrueTypeFace.h"

#include <QStringView>

#include <algorithm>

namespace report {
namespace {

// Word spacing up to this many millimetres counts as none.
constexpr double kEps = 0.0001;

// Builds one page's operators in millimetres from the page's top-left corner.
class ContentBuilder
{
public:
    ContentBuilder(PdfPageContent &out, double pageHeight)
        : m_out(out)
    {
        m_ops.reserve(16 * 1024);
        // Scales millimetres to points and turns the y axis round, since PDF measures upwards from
        // the bottom. On a page 297 mm high, y = 0 lands on the top edge and y = 297 on 0.
        num(kPointsPerMm).sp().num(0).sp().num(0).sp().num(-kPointsPerMm).sp().num(0).sp();
        num(pageHeight * kPointsPerMm).op(" cm\n");
    }

    ContentBuilder &num(double v)
    {
        PdfObjectWriter::appendNumber(m_ops, v);
        return *this;
    }
    ContentBuilder &sp()
    {
        m_ops += ' ';
        return *this;
    }
    ContentBuilder &op(const char *text)
    {
        m_ops += text;
        return *this;
    }
    ContentBuilder &rect(const QRectF &r)
    {
        return num(r.left()).sp().num(r.top()).sp().num(r.width()).sp().num(r.height()).op(" re");
    }
    ContentBuilder &name(const char *prefix, int index)
    {
        m_ops += prefix;
        m_ops += QByteArray::number(index);
        return *this;
    }

    void color(const QColor &c, bool stroke)
    {
        const QColor rgb = c.isValid() ? c.toRgb() : QColor(Qt::black);
        num(rgb.redF()).sp().num(rgb.greenF()).sp().num(rgb.blueF()).op(stroke ? " RG\n" : " rg\n");
        const int alpha = rgb.alpha();
        // Every item saves and restores the state, so an opacity lasts for its item only.
        if (alpha < 255)
            name("/GS", localIndex(m_out.alphas, alpha)).op(" gs\n");
    }

    void line(const QPointF &from, const QPointF &to)
    {
        num(from.x()).sp().num(from.y()).op(" m ").num(to.x()).sp().num(to.y()).op(" l S\n");
    }

    int font(int face) { return localIndex(m_out.faces, face); }
    int picture(int index) { return localIndex(m_out.pictures, index); }

    // Writes the glyph as four hexadecimal digits and records it the first time its face uses it
    // on this page. Glyph 300 is written "012C" and marked as bit 44 of word 4. When two
    // characters share a glyph, the first one met is the one recorded.
    void glyph(int face, quint16 glyph, char32_t c)
    {
        if (std::size_t(face) >= m_glyphsSeen.size())
            m_glyphsSeen.resize(std::size_t(face) + 1);
        std::vector<quint64> &seen = m_glyphsSeen[std::size_t(face)];
        // 1024 words hold a bit for each 16-bit glyph number; they are allocated only for faces
        // that are used.
        if (seen.empty())
            seen.resize(65536 / 64);
        const quint64 bit = quint64(1) << (glyph % 64);
        if (!(seen[glyph / 64] & bit)) {
            seen[glyph / 64] |= bit;
            m_out.glyphs.push_back({face, glyph, c});
        }
        static const char hex[] = "0123456789ABCDEF";
        const char digits[4] = {hex[glyph >> 12], hex[(glyph >> 8) & 15], hex[(glyph >> 4) & 15],
                                hex[glyph & 15]};
        m_ops.append(digits, 4);
    }

    void finish() { m_out.stream = PdfObjectWriter::deflate(m_ops); }

private:
    // Values are only ever appended, so a position already written into the operators stays valid.
    static int localIndex(std::vector<int> &list, int value)
    {
        const auto at = std::find(list.begin(), list.end(), value);
        if (at != list.end())
            return int(at - list.begin());
        list.push_back(value);
        return int(list.size()) - 1;
    }

    PdfPageContent &m_out;
    QByteArray m_ops;
    std::vector<std::vector<quint64>> m_glyphsSeen; // by face: a bit a glyph
};

// The glyphs of a line, or false when its face lacks one of its characters.
bool glyphsOf(const QString &text, const TrueTypeFace &face, std::vector<quint16> &glyphs,
              std::vector<char32_t> &chars)
{
    glyphs.clear();
    chars.clear();
    for (const char32_t c : QStringView(text).toUcs4()) {
        // Control characters, a tab among them, count as missing. Glyph 0 is the face's mark for a
        // character it does not have.
        const quint16 g = c < 0x20 ? 0 : face.glyph(c);
        if (g == 0)
            return false;
        glyphs.push_back(g);
        chars.push_back(c);
    }
    return true;
}

void textItem(ContentBuilder &b, const PreparedItem &item, const PdfFace &pf, bool &drawable)
{
    const TrueTypeFace &face = *pf.face;
    // The size is in millimetres like everything under the page's matrix. A size that is not
    // positive falls back to 10 points, about 3.53 mm.
    const double size = ptToMm(item.font.pointSize > 0 ? item.font.pointSize : 10);
    b.op("q\n");
    if (item.clip)
        b.rect(item.rect).op(" W n\n");
    b.color(item.font.color, false);
    // Bold is imitated by also stroking the outlines in the text's colour, with a pen of a
    // thirtieth of the size: 0.12 mm for 3.6 mm.
    if (pf.boldSynthesized) {
        b.color(item.font.color, true);
        b.num(size / 30).op(" w 2 Tr\n");
    }
    std::vector<quint16> glyphs;
    std::vector<char32_t> chars;
    const int font = b.font(pf.index);
    for (const PreparedTextLine &line : item.lines) {
        if (!glyphsOf(line.text, face, glyphs, chars)) {
            // Returns with the state still saved and the operators incomplete, which does no harm
            // because the stream of such a page is never made.
            drawable = false;
            return;
        }
        if (glyphs.empty())
            continue;
        // The -1 in the text matrix undoes the page's turned axis, so the glyphs stand upright.
        // The 0.2 leans them to the right by a fifth of their height when the italic is imitated.
        b.op("BT\n").name("/F", font).sp().num(size).op(" Tf 1 0 ");
        b.num(pf.italicSynthesized ? 0.2 : 0).op(" -1 ").num(line.origin.x()).sp();
        b.num(line.origin.y()).op(" Tm\n");
        if (line.wordSpacing > kEps) {
            // Two-byte codes get no word spacing from Tw: every blank is moved in the array.
            const double shift = -line.wordSpacing / size * 1000;
            // The numbers in the array are thousandths of the size and are subtracted, so a
            // negative one widens: 0.5 mm more at size 4 gives -125. The last blank gets none, and
            // the underline's width below follows the same condition.
            b.op("[<");
            for (std::size_t i = 0; i < glyphs.size(); ++i) {
                b.glyph(pf.index, glyphs[i], chars[i]);
                if (chars[i] == U' ' && i + 1 < glyphs.size())
                    b.op(">").num(shift).op("<");
            }
            b.op(">] TJ\nET\n");
        } else {
            b.op("<");
            for (std::size_t i = 0; i < glyphs.size(); ++i)
                b.glyph(pf.index, glyphs[i], chars[i]);
            b.op("> Tj\nET\n");
        }
        if (item.font.underline) {
            // Under the glyphs as they are set, blanks of a justified line included.
            double width = 0;
            for (std::size_t i = 0; i < glyphs.size(); ++i)
                width += face.advance(glyphs[i]) * size / 1000
                    + (chars[i] == U' ' && i + 1 < glyphs.size() ? line.wordSpacing : 0);
            // The face's position is negative below the baseline while y grows downwards here:
            // -100 at size 4 puts the top 0.4 mm under the baseline.
            const double top = line.origin.y() - face.underlinePosition() * size / 1000;
            const double thickness = face.underlineThickness() * size / 1000;
            b.rect(QRectF(line.origin.x(), top, width, thickness)).op(" f\n");
        }
    }
    b.op("Q\n");
}

} // namespace

// faces runs parallel to the items of the page, with the face of item i at i. A text without an
// entry there makes the page undrawable; for other kinds the entry is not looked at.
PdfPageContent pdfPageContent(const PreparedPage &page, const std::vector<const PdfFace *> &faces,
                              int pictureCount)
{
    PdfPageContent out;
    ContentBuilder b(out, page.size.height());
    for (std::size_t i = 0; i < page.items.size() && out.drawable; ++i) {
        const PreparedItem &item = page.items[i];
        switch (item.kind) {
        case PreparedItem::Line:
            b.op("q\n");
            b.color(item.color, true);
            // A width of 0 is PDF's thinnest line; negative widths are raised to it.
            b.num(std::max(item.penWidth, 0.0)).op(" w 0 J\n");
            b.line(item.rect.topLeft(), item.rect.bottomRight());
            b.op("Q\n");
            break;
        case PreparedItem::Box:
            b.op("q\n");
            if (item.color.isValid()) {
                b.color(item.color, false);
                b.rect(item.rect).op(" f\n");
            }
            if (item.frame.sides != FrameNone) {
                const QRectF &r = item.rect;
                b.color(item.frame.color, true);
                // Projecting caps lengthen each side by half the pen's width at both ends, which
                // fills the corners where two sides meet.
                b.num(item.frame.width).op(" w 2 J\n");
                if (item.frame.sides & FrameTop)
                    b.line(r.topLeft(), r.topRight());
                if (item.frame.sides & FrameBottom)
                    b.line(r.bottomLeft(), r.bottomRight());
                if (item.frame.sides & FrameLeft)
                    b.line(r.topLeft(), r.bottomLeft());
                if (item.frame.sides & FrameRight)
                    b.line(r.topRight(), r.bottomRight());
            }
            b.op("Q\n");
            break;
        case PreparedItem::Picture: {
            // An index outside the report's pictures draws nothing and leaves the page drawable.
            if (item.picture < 0 || item.picture >= pictureCount)
                break;
            const QRectF &t = item.target;
            b.op("q\n").rect(item.rect).op(" W n\n");
            // An image fills the unit square with its top row at y = 1. The negative height sends
            // that row to bottom minus height, the target's top edge, so the picture stands
            // upright. The clip set before cuts off what exceeds the item's rectangle.
            b.num(t.width()).op(" 0 0 ").num(-t.height()).sp().num(t.left()).sp();
            b.num(t.bottom()).op(" cm ").name("/Im", b.picture(item.picture)).op(" Do\nQ\n");
            break;
        }
        case PreparedItem::Text:
            if (i < faces.size() && faces[i])
                textItem(b, item, *faces[i], out.drawable);
            else
                out.drawable = false;
            break;
        }
    }
    if (out.drawable)
        b.finish();
    return out;
}

} // namespace report

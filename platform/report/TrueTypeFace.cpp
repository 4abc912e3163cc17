/*
 * Parses a TrueType font from its raw tables and builds a smaller font file out of it. The
 * constructor does all the parsing: it sizes the glyph list first, because the character map is
 * checked against that size, and sets aside the tables a subset will carry. Later calls only read
 * the members. Subsetting walks composite glyphs to find their parts, then joins newly written
 * outlines and offsets with the tables set aside.
 */
#include "TrueTypeFace.h"

#include <rtl/Exceptions.h>

#include <QtEndian>

#include <algorithm>
#include <map>

namespace report {
namespace {

// Big-endian reads that give 0 past the end of a table rather than reading beyond it.
quint16 u16(const QByteArray &t, qsizetype at)
{
    if (at < 0 || at + 2 > t.size())
        return 0;
    return qFromBigEndian<quint16>(t.constData() + at);
}

qint16 i16(const QByteArray &t, qsizetype at)
{
    return qint16(u16(t, at));
}

quint32 u32(const QByteArray &t, qsizetype at)
{
    if (at < 0 || at + 4 > t.size())
        return 0;
    return qFromBigEndian<quint32>(t.constData() + at);
}

void put16(QByteArray &out, quint16 v)
{
    out.append(char(v >> 8)).append(char(v & 0xff));
}

void put32(QByteArray &out, quint32 v)
{
    put16(out, quint16(v >> 16));
    put16(out, quint16(v & 0xffff));
}

// Sums the table as big-endian 32-bit words, wrapping on overflow, with a short last word filled
// up with zeros. The bytes 00 00 00 01 02 give 1 + 0x02000000 = 0x02000001.
quint32 checksum(const QByteArray &table)
{
    quint32 sum = 0;
    for (qsizetype i = 0; i < table.size(); i += 4) {
        quint32 word = 0;
        for (int k = 0; k < 4; ++k)
            word = (word << 8) | quint8(i + k < table.size() ? table[i + k] : 0);
        sum += word;
    }
    return sum;
}

[[noreturn]] void notTrueType(const char *what)
{
    throw rtl::Error(
        QStringLiteral("La fuente no tiene el contorno TrueType que el PDF incluye (%1)")
            .arg(QLatin1String(what)));
}

// Composite glyph flags.
constexpr quint16 kArgsAreWords = 0x0001;
constexpr quint16 kHaveScale = 0x0008;
constexpr quint16 kMoreComponents = 0x0020;
constexpr quint16 kHaveXYScale = 0x0040;
constexpr quint16 kHaveTwoByTwo = 0x0080;

// Mac Roman's lower half is ASCII; a PostScript name is ASCII.
QString nameString(const QByteArray &name, int platform, qsizetype at, int length)
{
    const QByteArray bytes = name.mid(at, length);
    if (platform == 1)
        return QString::fromLatin1(bytes);
    // The other platform let through by the caller stores two bytes per character, high byte
    // first; an odd last byte is ignored.
    QString s;
    for (qsizetype i = 0; i + 1 < bytes.size(); i += 2)
        s.append(QChar(u16(bytes, i)));
    return s;
}

} // namespace

TrueTypeFace::TrueTypeFace(const TableReader &tables)
{
    const QByteArray head = tables("head");
    const QByteArray hhea = tables("hhea");
    const QByteArray maxp = tables("maxp");
    const QByteArray hmtx = tables("hmtx");
    const QByteArray loca = tables("loca");
    m_glyf = tables("glyf");
    // The sizes cover the fixed fields read below, such as the offset format at byte 50 of head.
    // The hmtx table is not required: without it the advances read as 0.
    if (head.size() < 54 || hhea.size() < 36 || maxp.size() < 6 || loca.isEmpty()
        || m_glyf.isEmpty())
        notTrueType("glyf");
    // This is the divisor of every scaled figure, so the floor of 16 also rules out a division by
    // zero.
    m_unitsPerEm = std::max<int>(16, u16(head, 18));
    for (int k = 0; k < 4; ++k)
        m_box[k] = i16(head, 36 + 2 * k);
    const bool longOffsets = i16(head, 50) != 0;
    m_ascent = i16(hhea, 4);
    m_descent = i16(hhea, 6);
    // Stands in for the capital height unless OS/2 is of version 2 or later and gives a positive
    // one.
    m_capHeight = m_ascent;

    const int glyphs = u16(maxp, 4);
    // Glyphs past the last full record share its advance: with 3 records, glyph 10 reads record 2,
    // at byte 8. At least 1 is assumed so that the index can't go negative.
    const int metrics = std::max<int>(1, u16(hhea, 34));
    m_advances.resize(std::size_t(glyphs));
    for (int g = 0; g < glyphs; ++g)
        m_advances[std::size_t(g)] = u16(hmtx, 4 * std::min(g, metrics - 1));
    m_offsets.resize(std::size_t(glyphs) + 1);
    for (int g = 0; g <= glyphs; ++g) {
        // Short offsets are stored halved. Clamping to the table's size keeps a damaged offset
        // from pointing outside the outlines, and the extra entry at the end marks where the last
        // glyph stops.
        const quint32 at = longOffsets ? u32(loca, 4 * g) : quint32(u16(loca, 2 * g)) * 2;
        m_offsets[std::size_t(g)] = std::min<quint32>(at, quint32(m_glyf.size()));
    }

    const QByteArray post = tables("post");
    // A signed 16.16 fixed-point number: 0xFFF40000 is -786432, which gives -12 degrees.
    m_italicAngle = qint32(u32(post, 4)) / 65536.0;
    m_underlinePosition = i16(post, 8);
    m_underlineThickness = i16(post, 10);
    m_fixedPitch = u32(post, 12) != 0;
    const QByteArray os2 = tables("OS/2");
    if (u16(os2, 0) >= 2 && os2.size() >= 90 && i16(os2, 88) > 0)
        m_capHeight = i16(os2, 88);
    // A missing or non-positive thickness becomes a twentieth of the em, 50 thousandths of the
    // font size.
    if (m_underlineThickness <= 0)
        m_underlineThickness = std::max(1, m_unitsPerEm / 20);

    const QByteArray name = tables("name");
    const int records = u16(name, 2);
    const int strings = u16(name, 4);
    // Takes the first PostScript name (name ID 6) that isn't empty. String offsets in the records
    // count from the start of the string storage, hence the added base.
    for (int r = 0; r < records && m_postScriptName.isEmpty(); ++r) {
        const qsizetype at = 6 + 12 * r;
        const int platform = u16(name, at);
        if (u16(name, at + 6) == 6 && (platform == 1 || platform == 3))
            m_postScriptName =
                nameString(name, platform, strings + u16(name, at + 10), u16(name, at + 8));
    }
    // A PDF name of the face: its PostScript name without blanks or delimiters.
    m_postScriptName.removeIf([](QChar c) {
        return c.unicode() <= ' ' || c.unicode() > '~' || QStringView(u"()<>[]{}/%#").contains(c);
    });
    if (m_postScriptName.isEmpty())
        m_postScriptName = QStringLiteral("Font");

    readCharacterMap(tables("cmap"));

    for (const char *tag : {"OS/2", "cvt ", "fpgm", "hhea", "hmtx", "maxp", "name", "prep"}) {
        const QByteArray table = tables(tag);
        if (!table.isEmpty())
            m_kept.emplace_back(QByteArray(tag), table);
    }
    // A copy is patched because a subset always gets long offsets, whatever format the face itself
    // uses.
    QByteArray newHead = head;
    qToBigEndian<quint32>(0, newHead.data() + 8); // checkSumAdjustment: left to the reader
    qToBigEndian<qint16>(1, newHead.data() + 50); // long offsets in the new loca
    m_kept.emplace_back(QByteArray("head"), newHead);
    if (post.size() >= 32) {
        // The glyph names are left out: version 3 of the table has none.
        QByteArray newPost = post.left(32);
        qToBigEndian<quint32>(0x00030000, newPost.data());
        m_kept.emplace_back(QByteArray("post"), newPost);
    }
}

void TrueTypeFace::readCharacterMap(const QByteArray &cmap)
{
    // Unicode subtables: the full repertoire (format 12) before the basic plane (format 4).
    qsizetype best = -1;
    // Rank 0 means unusable. The strict comparison below keeps the first of several subtables of
    // equal rank.
    int bestRank = 0;
    const int subtables = u16(cmap, 2);
    for (int i = 0; i < subtables; ++i) {
        const int platform = u16(cmap, 4 + 8 * i);
        const int encoding = u16(cmap, 6 + 8 * i);
        const qsizetype at = u32(cmap, 8 + 8 * i);
        const int format = u16(cmap, at);
        const bool unicode = platform == 0 || (platform == 3 && (encoding == 1 || encoding == 10));
        const int rank = !unicode ? 0 : format == 12 ? 2 : format == 4 ? 1 : 0;
        if (rank > bestRank) {
            best = at;
            bestRank = rank;
        }
    }
    if (best < 0)
        notTrueType("cmap");
    const int glyphs = glyphCount();
    // The first mapping of a character wins. Glyph 0 and numbers beyond the face are not stored,
    // so looking up such a character gives the missing glyph.
    auto map = [&](char32_t c, quint32 g) {
        if (g > 0 && g < quint32(glyphs) && !m_glyphs.contains(c))
            m_glyphs.insert(c, quint16(g));
    };
    if (bestRank == 2) {
        // The limits on groups and on characters per group bound the work a damaged table can
        // cause. A group from 0x1F600 to 0x1F602 with glyph 50 maps to 50, 51 and 52.
        const quint32 groups = std::min<quint32>(u32(cmap, best + 12), 1u << 16);
        for (quint32 k = 0; k < groups; ++k) {
            const qsizetype at = best + 16 + 12 * qsizetype(k);
            const quint32 first = u32(cmap, at);
            const quint32 last = std::min<quint32>(u32(cmap, at + 4), 0x10FFFF);
            const quint32 glyph = u32(cmap, at + 8);
            for (quint32 c = first; c <= last && c - first < 0x10000; ++c)
                map(char32_t(c), glyph + (c - first));
        }
        return;
    }
    const int segments = u16(cmap, best + 6) / 2;
    const qsizetype ends = best + 14;
    // The four arrays follow one another, two bytes per segment, with two bytes of padding between
    // the ends and the starts.
    const qsizetype starts = ends + 2 * segments + 2;
    const qsizetype deltas = starts + 2 * segments;
    const qsizetype ranges = deltas + 2 * segments;
    for (int s = 0; s < segments; ++s) {
        const quint32 first = u16(cmap, starts + 2 * s);
        const quint32 last = u16(cmap, ends + 2 * s);
        const quint16 delta = u16(cmap, deltas + 2 * s);
        const quint16 range = u16(cmap, ranges + 2 * s);
        // 0xFFFF is left out because it only closes the segment list.
        for (quint32 c = first; c <= last && c < 0xFFFF; ++c) {
            quint32 g = 0;
            if (range == 0) {
                // The delta works modulo 65536, so it can also lower the number: 0x41 + 0xFFE3 =
                // 0x10024, which leaves glyph 0x24.
                g = (c + delta) & 0xFFFF;
            } else {
                // The range value is a byte distance from its own place in the array, so that
                // place is part of the sum. A 0 found there means no glyph and must not have the
                // delta added.
                g = u16(cmap, ranges + 2 * s + range + 2 * (c - first));
                if (g != 0)
                    g = (g + delta) & 0xFFFF;
            }
            map(char32_t(c), g);
        }
    }
}

double TrueTypeFace::advance(quint16 glyph) const
{
    if (glyph >= m_advances.size())
        return 0;
    return 1000.0 * m_advances[glyph] / m_unitsPerEm;
}

QByteArray TrueTypeFace::glyphData(quint16 glyph) const
{
    // Equal offsets mark a glyph without an outline, such as a blank. Descending ones and numbers
    // beyond the face give empty data too.
    if (glyph + 1u >= m_offsets.size() || m_offsets[glyph + 1u] <= m_offsets[glyph])
        return {};
    return m_glyf.mid(m_offsets[glyph], m_offsets[glyph + 1u] - m_offsets[glyph]);
}

QByteArray TrueTypeFace::subset(const std::set<quint16> &wanted) const
{
    // The missing glyph always, and every glyph a composite glyph is made of.
    std::set<quint16> glyphs = wanted;
    glyphs.insert(0);
    std::vector<quint16> pending(glyphs.begin(), glyphs.end());
    // A glyph is queued only when it is new to the set, so composites that refer to each other
    // can't loop forever.
    while (!pending.empty()) {
        const QByteArray data = glyphData(pending.back());
        pending.pop_back();
        // Composite glyphs have a negative contour count; their parts start after the 10-byte
        // glyph header.
        if (data.size() < 10 || i16(data, 0) >= 0)
            continue;
        qsizetype at = 10;
        // The flag is preset so that the first part is read; after that each part says whether
        // another follows.
        for (quint16 flags = kMoreComponents; (flags & kMoreComponents) && at + 4 <= data.size();) {
            flags = u16(data, at);
            const quint16 part = u16(data, at + 2);
            if (part < m_advances.size() && glyphs.insert(part).second)
                pending.push_back(part);
            // Steps over one part: 4 bytes of flags and glyph number, the arguments, then the
            // optional scale. Flags 0x0029 give 4 + 4 + 2 = 10 bytes.
            at += 4 + ((flags & kArgsAreWords) ? 4 : 2);
            at += (flags & kHaveTwoByTwo) ? 8
                : (flags & kHaveXYScale)  ? 4
                : (flags & kHaveScale)    ? 2
                                          : 0;
        }
    }

    QByteArray glyf;
    QByteArray loca;
    for (std::size_t g = 0; g < m_advances.size(); ++g) {
        // Each glyph gets an offset, but an unwanted one adds no data, so it shares its offset
        // with the next and is empty. If glyph 0 takes 12 bytes and glyph 1 is unwanted, the
        // offsets start 0, 12, 12.
        put32(loca, quint32(glyf.size()));
        if (glyphs.count(quint16(g))) {
            glyf += glyphData(quint16(g));
            while (glyf.size() % 4)
                glyf.append('\0');
        }
    }
    put32(loca, quint32(glyf.size()));

    // The map sorts by tag, the order a font's table directory must have.
    std::map<QByteArray, QByteArray> tables(m_kept.begin(), m_kept.end());
    tables[QByteArray("glyf")] = glyf;
    tables[QByteArray("loca")] = loca;
    const int n = int(tables.size());
    // Finds the largest power of two within n for the directory's search fields: 12 tables give
    // power 8 and log2 3, so the fields are 128, 3 and 64.
    int power = 1;
    int log2 = 0;
    while (power * 2 <= n) {
        power *= 2;
        ++log2;
    }
    QByteArray out;
    put32(out, 0x00010000);
    put16(out, quint16(n));
    put16(out, quint16(power * 16));
    put16(out, quint16(log2));
    put16(out, quint16(n * 16 - power * 16));
    // Data starts after the 12-byte header and 16 bytes per table. The rounding of offsets here
    // must match the padding written below, or the directory would point to the wrong bytes.
    quint32 offset = quint32(12 + 16 * n);
    for (const auto &[tag, table] : tables) {
        out += tag.leftJustified(4, ' ', true);
        put32(out, checksum(table));
        put32(out, offset);
        put32(out, quint32(table.size()));
        offset += quint32((table.size() + 3) & ~qsizetype(3));
    }
    for (const auto &[tag, table] : tables) {
        out += table;
        while (out.size() % 4)
            out.append('\0');
    }
    return out;
}

} // namespace report

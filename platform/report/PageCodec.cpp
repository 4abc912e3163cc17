/*
 * Packs the prepared items of a page into bytes and reads them back. encode() writes the item
 * count, then for each item its kind, a mask of the fields that differ from a default item, and
 * those fields in a fixed order that decode() must follow exactly. Names, fonts and colours are
 * stored as indexes into tables that grow while encoding, so the bytes can be read only with the
 * tables they were written against. Input that does not add up ends in an exception, not in a
 * partial page.
 */
#include "PageCodec.h"

#include <rtl/Exceptions.h>

#include <cstring>

namespace report {
namespace {

// The fields an encoded item carries; those left out keep their defaults.
constexpr unsigned HasName = 1u << 0;
constexpr unsigned HasRect = 1u << 1;
// This bit is itself the value of the clip flag; no bytes follow for it.
constexpr unsigned HasClip = 1u << 2;
constexpr unsigned HasFont = 1u << 3;
constexpr unsigned HasLines = 1u << 4;
constexpr unsigned HasColor = 1u << 5;
constexpr unsigned HasPenWidth = 1u << 6;
constexpr unsigned HasFrame = 1u << 7;
constexpr unsigned HasPicture = 1u << 8;
constexpr unsigned HasTarget = 1u << 9;

// Appends to an array it does not own. Doubles go in as they lie in memory, so the bytes suit only
// machines with the same byte order.
class Writer
{
public:
    explicit Writer(QByteArray &out)
        : m_out(out)
    {
    }
    void byte(quint8 v) { m_out.append(char(v)); }
    // Seven bits go into each byte, lowest first, and the high bit says that more follow: 300
    // becomes AC 02, and values below 128 take one byte.
    void number(quint64 v)
    {
        while (v >= 0x80) {
            byte(quint8(v | 0x80));
            v >>= 7;
        }
        byte(quint8(v));
    }
    void real(double v) { m_out.append(reinterpret_cast<const char *>(&v), sizeof v); }
    void rect(const QRectF &r)
    {
        real(r.x());
        real(r.y());
        real(r.width());
        real(r.height());
    }
    void text(const QString &s)
    {
        // The length counts UTF-8 bytes, not characters: "año" is stored as 4 and four bytes.
        const QByteArray utf8 = s.toUtf8();
        number(quint64(utf8.size()));
        m_out.append(utf8);
    }

private:
    QByteArray &m_out;
};

// Reads from bytes it does not own, which must outlive it. Every read checks what is left before
// it moves on.
class Reader
{
public:
    explicit Reader(QByteArrayView in)
        : m_at(in.data())
        , m_end(in.data() + in.size())
    {
    }
    bool atEnd() const { return m_at == m_end; }
    quint8 byte()
    {
        need(1);
        return quint8(*m_at++);
    }
    quint64 number()
    {
        quint64 v = 0;
        // A 64-bit value needs ten bytes at most, so a tenth byte that still announces another is
        // damage. AC 02 reads back as 44 + (2 << 7) = 300.
        for (int shift = 0; shift < 64; shift += 7) {
            const quint8 b = byte();
            v |= quint64(b & 0x7f) << shift;
            if (!(b & 0x80))
                return v;
        }
        damaged();
    }
    double real()
    {
        double v;
        need(sizeof v);
        // The value can start at any address, so it is copied instead of read through a double
        // pointer.
        std::memcpy(&v, m_at, sizeof v);
        m_at += sizeof v;
        return v;
    }
    QRectF rect()
    {
        // The reads are separate declarations because the order in which constructor arguments are
        // evaluated is not fixed.
        const double x = real(), y = real(), w = real(), h = real();
        return QRectF(x, y, w, h);
    }
    QString text()
    {
        const quint64 n = number();
        need(n);
        QString s = QString::fromUtf8(m_at, qsizetype(n));
        m_at += n;
        return s;
    }
    // The index is checked against the table, so bytes that refer to an entry the codec does not
    // hold throw.
    template<typename T>
    const T &entry(const std::vector<T> &table)
    {
        const quint64 i = number();
        if (i >= table.size())
            damaged();
        return table[i];
    }

    [[noreturn]] static void damaged()
    {
        throw rtl::Error(QStringLiteral("Las páginas guardadas del informe están dañadas"));
    }

private:
    void need(quint64 n) const
    {
        // Comparing with the remaining length, instead of adding n to the pointer, keeps a huge n
        // from overflowing.
        if (quint64(m_end - m_at) < n)
            damaged();
    }
    const char *m_at;
    const char *m_end;
};

} // namespace

// A new name goes at the end of the list and its position into the hash, and the two must grow
// together. Positions must not change afterwards, since encoded pages refer to them.
int PageCodec::nameIndex(const QString &name)
{
    const auto known = m_nameIndex.constFind(name);
    if (known != m_nameIndex.constEnd())
        return *known;
    m_names.append(name);
    m_nameIndex.insert(name, int(m_names.size()) - 1);
    return int(m_names.size()) - 1;
}

int PageCodec::fontIndex(const FontSpec &font)
{
    // A template has a handful of fonts: a walk beats hashing them.
    for (std::size_t i = m_fonts.size(); i-- > 0;)
        if (m_fonts[i] == font)
            return int(i);
    m_fonts.push_back(font);
    return int(m_fonts.size()) - 1;
}

int PageCodec::colorIndex(const QColor &color)
{
    for (std::size_t i = m_colors.size(); i-- > 0;)
        if (m_colors[i] == color)
            return int(i);
    m_colors.push_back(color);
    return int(m_colors.size()) - 1;
}

QByteArray PageCodec::encode(const std::vector<PreparedItem> &items)
{
    // Fields equal to this default item are left out, and decode() fills them by starting from
    // default items. Pages encoded before a change of those defaults would read back differently.
    static const PreparedItem plain;
    QByteArray out;
    out.reserve(qsizetype(items.size()) * 96);
    Writer w(out);
    w.number(items.size());
    for (const PreparedItem &item : items) {
        // An item with only a name and a rectangle gets the mask 1 + 2 = 3.
        unsigned fields = 0;
        fields |= item.objectName.isEmpty() ? 0 : HasName;
        fields |= item.rect == plain.rect ? 0 : HasRect;
        fields |= item.clip ? HasClip : 0;
        fields |= item.font == plain.font ? 0 : HasFont;
        fields |= item.lines.empty() ? 0 : HasLines;
        fields |= item.color == plain.color ? 0 : HasColor;
        fields |= item.penWidth == plain.penWidth ? 0 : HasPenWidth;
        fields |= item.frame == plain.frame ? 0 : HasFrame;
        fields |= item.picture == plain.picture ? 0 : HasPicture;
        fields |= item.target == plain.target ? 0 : HasTarget;
        w.byte(quint8(item.kind));
        w.number(fields);
        if (fields & HasName)
            w.number(quint64(nameIndex(item.objectName)));
        if (fields & HasRect)
            w.rect(item.rect);
        if (fields & HasFont)
            w.number(quint64(fontIndex(item.font)));
        if (fields & HasLines) {
            w.number(item.lines.size());
            for (const PreparedTextLine &line : item.lines) {
                w.real(line.origin.x());
                w.real(line.origin.y());
                w.text(line.text);
                w.real(line.width);
                // A line without extra word spacing costs one byte here instead of eight more.
                w.byte(line.wordSpacing != 0 ? 1 : 0);
                if (line.wordSpacing != 0)
                    w.real(line.wordSpacing);
            }
        }
        if (fields & HasColor)
            w.number(quint64(colorIndex(item.color)));
        if (fields & HasPenWidth)
            w.real(item.penWidth);
        if (fields & HasFrame) {
            w.number(item.frame.sides);
            w.number(quint64(colorIndex(item.frame.color)));
            w.real(item.frame.width);
        }
        if (fields & HasPicture)
            w.number(quint64(qint64(item.picture) + 1));
        if (fields & HasTarget)
            w.rect(item.target);
    }
    return out;
}

std::vector<PreparedItem> PageCodec::decode(QByteArrayView bytes) const
{
    Reader r(bytes);
    const quint64 count = r.number();
    // Each item takes at least two bytes, its kind and its mask, so a larger count is false. It is
    // refused before memory is set aside for it.
    if (count > quint64(bytes.size()))
        Reader::damaged();
    std::vector<PreparedItem> items(count);
    for (PreparedItem &item : items) {
        const quint8 kind = r.byte();
        // Kinds above Picture are refused, so a kind added after it needs this limit moved.
        if (kind > PreparedItem::Picture)
            Reader::damaged();
        item.kind = PreparedItem::Kind(kind);
        const quint64 fields = r.number();
        if (fields & HasName) {
            const quint64 i = r.number();
            if (i >= quint64(m_names.size()))
                Reader::damaged();
            item.objectName = m_names[qsizetype(i)];
        }
        if (fields & HasRect)
            item.rect = r.rect();
        item.clip = fields & HasClip;
        if (fields & HasFont)
            item.font = r.entry(m_fonts);
        if (fields & HasLines) {
            const quint64 n = r.number();
            // The same bound as for the items: each line takes far more than one byte.
            if (n > quint64(bytes.size()))
                Reader::damaged();
            item.lines.resize(n);
            for (PreparedTextLine &line : item.lines) {
                const double x = r.real(), y = r.real();
                line.origin = QPointF(x, y);
                line.text = r.text();
                line.width = r.real();
                if (r.byte())
                    line.wordSpacing = r.real();
            }
        }
        if (fields & HasColor)
            item.color = r.entry(m_colors);
        if (fields & HasPenWidth)
            item.penWidth = r.real();
        if (fields & HasFrame) {
            item.frame.sides = unsigned(r.number());
            item.frame.color = r.entry(m_colors);
            item.frame.width = r.real();
        }
        if (fields & HasPicture)
            item.picture = int(qint64(r.number()) - 1);
        if (fields & HasTarget)
            item.target = r.rect();
    }
    // Bytes left over mean that the reading went out of step with the writing, so the whole page
    // is refused.
    if (!r.atEnd())
        Reader::damaged();
    return items;
}

} // namespace report

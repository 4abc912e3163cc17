#include "PreparedReport.h"

#include <rtl/Exceptions.h>

#include <QDataStream>
#include <QFile>
#include <QSaveFile>

namespace report {
namespace {

constexpr quint32 kMagic = 0x5A525052; // "ZRPR"
constexpr quint32 kVersion = 1;
// Bounds that no real report reaches; a file beyond them is damaged or not ours.
constexpr quint32 kMaxPages = 1'000'000;
constexpr quint32 kMaxItems = 1'000'000;
constexpr quint32 kMaxLines = 100'000;
constexpr quint32 kMaxPictures = 100'000;

[[noreturn]] void invalidFile()
{
    throw rtl::Error(QStringLiteral("El archivo no es un informe preparado válido"));
}

void writeFont(QDataStream &s, const FontSpec &f)
{
    s << f.family << f.pointSize << f.bold << f.italic << f.underline << f.color;
}

void readFont(QDataStream &s, FontSpec &f)
{
    s >> f.family >> f.pointSize >> f.bold >> f.italic >> f.underline >> f.color;
}

quint32 readCount(QDataStream &s, quint32 max)
{
    quint32 n = 0;
    s >> n;
    if (s.status() != QDataStream::Ok || n > max)
        invalidFile();
    return n;
}

} // namespace

void PreparedReport::clear()
{
    m_pages.clear();
    m_pictures.clear();
    m_pictureKeys.clear();
    m_preparedAt = {};
}

PreparedPage &PreparedReport::addPage(const QSizeF &size, int paperSizeCode, bool landscape)
{
    m_pages.push_back({size, paperSizeCode, landscape, {}});
    return m_pages.back();
}

int PreparedReport::addPicture(const QImage &image, const QByteArray &key)
{
    const int known = m_pictureKeys.indexOf(key);
    if (known >= 0)
        return known;
    m_pictures.append(image);
    m_pictureKeys.append(key);
    return int(m_pictures.size()) - 1;
}

QString PreparedReport::pageText(int page) const
{
    QStringList lines;
    for (const auto &item : m_pages.at(page).items)
        for (const auto &line : item.lines)
            lines.append(line.text);
    return lines.join(QLatin1Char('\n'));
}

TextMatch PreparedReport::find(const QString &text, const TextMatch &from, bool caseSensitive) const
{
    if (text.isEmpty() || m_pages.empty())
        return {};
    const auto cs = caseSensitive ? Qt::CaseSensitive : Qt::CaseInsensitive;
    // Walk every line once, starting right after the previous match.
    struct Cursor
    {
        int page, item, line;
    };
    std::vector<Cursor> order;
    for (int p = 0; p < pageCount(); ++p)
        for (int i = 0; i < int(m_pages[p].items.size()); ++i)
            for (int l = 0; l < int(m_pages[p].items[i].lines.size()); ++l)
                order.push_back({p, i, l});
    if (order.empty())
        return {};
    std::size_t start = 0;
    int startPos = 0;
    if (from.page >= 0) {
        for (std::size_t k = 0; k < order.size(); ++k)
            if (order[k].page == from.page && order[k].item == from.item
                && order[k].line == from.line) {
                start = k;
                startPos = from.position + 1;
                break;
            }
    }
    for (std::size_t n = 0; n <= order.size(); ++n) {
        const std::size_t k = (start + n) % order.size();
        const Cursor &c = order[k];
        const QString &line = m_pages[c.page].items[c.item].lines[c.line].text;
        // The last step comes back to the starting line for what lies before the old match.
        const int pos = line.indexOf(text, n == 0 ? startPos : 0, cs);
        if (pos >= 0 && (n < order.size() || pos < startPos))
            return {c.page, c.item, c.line, pos, int(text.size())};
    }
    return {};
}

void PreparedReport::save(QIODevice &device) const
{
    QDataStream s(&device);
    s.setVersion(QDataStream::Qt_6_4);
    s << kMagic << kVersion << m_name << m_preparedAt;
    s << quint32(m_pictures.size());
    for (const QImage &image : m_pictures)
        s << image;
    s << quint32(m_pages.size());
    for (const auto &page : m_pages) {
        s << page.size << qint32(page.paperSizeCode) << page.landscape
          << quint32(page.items.size());
        for (const auto &item : page.items) {
            s << qint32(item.kind) << item.objectName << item.rect << item.clip;
            writeFont(s, item.font);
            s << quint32(item.lines.size());
            for (const auto &line : item.lines)
                s << line.origin << line.text << line.width << line.wordSpacing;
            s << item.color << item.penWidth << quint32(item.frame.sides) << item.frame.color
              << item.frame.width << qint32(item.picture) << item.target;
        }
    }
}

void PreparedReport::load(QIODevice &device)
{
    QDataStream s(&device);
    s.setVersion(QDataStream::Qt_6_4);
    quint32 magic = 0, version = 0;
    s >> magic >> version;
    if (s.status() != QDataStream::Ok || magic != kMagic || version != kVersion)
        invalidFile();
    PreparedReport r;
    s >> r.m_name >> r.m_preparedAt;
    const quint32 pictures = readCount(s, kMaxPictures);
    for (quint32 i = 0; i < pictures; ++i) {
        QImage image;
        s >> image;
        r.m_pictures.append(image);
        r.m_pictureKeys.append(QByteArray::number(i));
    }
    const quint32 pages = readCount(s, kMaxPages);
    for (quint32 p = 0; p < pages; ++p) {
        PreparedPage page;
        qint32 code = 0;
        s >> page.size >> code >> page.landscape;
        page.paperSizeCode = code;
        const quint32 items = readCount(s, kMaxItems);
        page.items.reserve(items);
        for (quint32 i = 0; i < items; ++i) {
            PreparedItem item;
            qint32 kind = 0, picture = -1;
            quint32 sides = 0;
            s >> kind >> item.objectName >> item.rect >> item.clip;
            if (kind < PreparedItem::Text || kind > PreparedItem::Picture)
                invalidFile();
            item.kind = PreparedItem::Kind(kind);
            readFont(s, item.font);
            const quint32 lines = readCount(s, kMaxLines);
            for (quint32 l = 0; l < lines; ++l) {
                PreparedTextLine line;
                s >> line.origin >> line.text >> line.width >> line.wordSpacing;
                item.lines.push_back(line);
            }
            s >> item.color >> item.penWidth >> sides >> item.frame.color >> item.frame.width
                >> picture >> item.target;
            item.frame.sides = sides & FrameAll;
            item.picture = picture;
            if (item.kind == PreparedItem::Picture
                && (picture < 0 || picture >= r.m_pictures.size()))
                invalidFile();
            if (s.status() != QDataStream::Ok)
                invalidFile();
            page.items.push_back(std::move(item));
        }
        if (s.status() != QDataStream::Ok || !page.size.isValid() || page.size.isEmpty())
            invalidFile();
        r.m_pages.push_back(std::move(page));
    }
    *this = std::move(r);
}

void PreparedReport::saveToFile(const QString &path) const
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        throw rtl::Error(
            QStringLiteral("No se puede crear el archivo %1: %2").arg(path, file.errorString()));
    save(file);
    if (!file.commit())
        throw rtl::Error(
            QStringLiteral("No se puede escribir el archivo %1: %2").arg(path, file.errorString()));
}

void PreparedReport::loadFromFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw rtl::Error(
            QStringLiteral("No se puede abrir el archivo %1: %2").arg(path, file.errorString()));
    load(file);
}

bool PreparedReport::operator==(const PreparedReport &other) const
{
    return m_name == other.m_name && m_preparedAt == other.m_preparedAt && m_pages == other.m_pages
        && m_pictures == other.m_pictures;
}

} // namespace report

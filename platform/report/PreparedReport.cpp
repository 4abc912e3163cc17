/*
 * Holds a prepared report as a list of page sizes plus encoded items in a page store. addPage
 * makes the store on first use and records where a page went; page() is the way back, and whatever
 * needs the items of a page goes through it, one page at a time. Pictures and their keys sit in
 * two parallel lists, and items refer to a picture by its index. save and load mirror each other
 * field by field, so they must change together.
 */
#include "PreparedReport.h"

#include "PageStore.h"

#include <rtl/Exceptions.h>

#include <QDataStream>
#include <QFile>
#include <QSaveFile>

#include <atomic>

namespace report {
namespace {

constexpr quint32 kMagic = 0x5A525052; // "ZRPR"
// load accepts this number alone: a change in the fields or their order needs a new one, or older
// files would be read out of step.
constexpr quint32 kVersion = 1;
// Bounds that no real report reaches; a file beyond them is damaged or not ours.
constexpr quint32 kMaxPages = 1'000'000;
constexpr quint32 kMaxItems = 1'000'000;
constexpr quint32 kMaxLines = 100'000;
constexpr quint32 kMaxPictures = 100'000;

// About a tenth of a report of 100,000 records; smaller reports never touch the disk.
std::atomic<qint64> g_memoryBudget {64 << 20};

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

// Rejects a count before a loop or a reserve relies on it. A stream's status stays bad after a
// failed read, so this also catches a failure in the fields before the count. The limit itself
// passes: 100,000 lines do, 100,001 do not.
quint32 readCount(QDataStream &s, quint32 max)
{
    quint32 n = 0;
    s >> n;
    if (s.status() != QDataStream::Ok || n > max)
        invalidFile();
    return n;
}

} // namespace

// What stays decoded of a page: enough for pageSize() to answer without the store, while the items
// are fetched through `where`.
struct PreparedReport::PageEntry
{
    QSizeF size;
    int paperSizeCode = 9;
    bool landscape = false;
    PageStore::Location where;
};

PreparedReport::PreparedReport() = default;
PreparedReport::~PreparedReport() = default;
PreparedReport::PreparedReport(const PreparedReport &) = default;
PreparedReport &PreparedReport::operator=(const PreparedReport &) = default;
PreparedReport::PreparedReport(PreparedReport &&) noexcept = default;
PreparedReport &PreparedReport::operator=(PreparedReport &&) noexcept = default;

void PreparedReport::setMemoryBudget(qint64 bytes)
{
    g_memoryBudget = std::max<qint64>(0, bytes);
}

qint64 PreparedReport::memoryBudget()
{
    return g_memoryBudget;
}

// Gives up this report's share of the store; copies that hold it keep their pages. The name stays,
// and the next addPage starts a new store.
void PreparedReport::clear()
{
    m_store.reset();
    m_pages.clear();
    m_pictures.clear();
    m_pictureKeys.clear();
    m_preparedAt = {};
}

bool PreparedReport::isEmpty() const
{
    return m_pages.empty();
}

int PreparedReport::pageCount() const
{
    return int(m_pages.size());
}

QSizeF PreparedReport::pageSize(int index) const
{
    return m_pages.at(std::size_t(index)).size;
}

PreparedPage PreparedReport::page(int index) const
{
    // at() throws for a bad index before the store is touched. An entry exists only once addPage
    // has made the store, so m_store is not null past this line.
    const PageEntry &entry = m_pages.at(std::size_t(index));
    return {entry.size, entry.paperSizeCode, entry.landscape, m_store->read(entry.where)};
}

void PreparedReport::addPage(const PreparedPage &page)
{
    if (!m_store)
        m_store = std::make_shared<PageStore>(g_memoryBudget);
    // The store takes the items first: if that throws, no entry is added and the page count still
    // matches what can be read.
    m_pages.push_back({page.size, page.paperSizeCode, page.landscape, m_store->add(page.items)});
}

std::vector<PreparedPage> PreparedReport::pages() const
{
    std::vector<PreparedPage> all;
    all.reserve(m_pages.size());
    for (int i = 0; i < pageCount(); ++i)
        all.push_back(page(i));
    return all;
}

qint64 PreparedReport::pageBytesInMemory() const
{
    return m_store ? m_store->bytesInMemory() : 0;
}

qint64 PreparedReport::pageBytesSpilled() const
{
    return m_store ? m_store->bytesSpilled() : 0;
}

QString PreparedReport::spillFolder() const
{
    return m_store ? m_store->spillFolder() : QString();
}

// The key decides, not the pixels: with a known key the new image is dropped. Both lists must grow
// together, since a position in m_pictureKeys serves as an index into m_pictures.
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
    for (const auto &item : this->page(page).items)
        for (const auto &line : item.lines)
            lines.append(line.text);
    return lines.join(QLatin1Char('\n'));
}

TextMatch PreparedReport::find(const QString &text, const TextMatch &from, bool caseSensitive) const
{
    if (text.isEmpty() || m_pages.empty())
        return {};
    const auto cs = caseSensitive ? Qt::CaseSensitive : Qt::CaseInsensitive;
    // Every line once, starting right after the previous match, one page decoded at a time. A
    // line is known by its ordinal on its page; the walk ends on the starting page again for
    // what lies before the old match.
    int startPage = 0, startLine = 0, startPos = 0;
    if (from.page >= 0 && from.page < pageCount()) {
        const PreparedPage p = page(from.page);
        int ordinal = 0;
        for (int i = 0; i < int(p.items.size()); ++i)
            for (int l = 0; l < int(p.items[i].lines.size()); ++l, ++ordinal)
                if (i == from.item && l == from.line) {
                    startPage = from.page;
                    startLine = ordinal;
                    startPos = from.position + 1;
                }
    }
    const int pages = pageCount();
    // One step more than there are pages, so the starting page comes up twice: with 3 pages and a
    // start on page 1 the order is 1, 2, 0, 1.
    for (int n = 0; n <= pages; ++n) {
        const int pageIndex = (startPage + n) % pages;
        const PreparedPage p = page(pageIndex);
        int ordinal = -1;
        for (int i = 0; i < int(p.items.size()); ++i) {
            for (int l = 0; l < int(p.items[i].lines.size()); ++l) {
                ++ordinal;
                if (n == 0 && ordinal < startLine)
                    continue;
                if (n == pages && ordinal > startLine)
                    return {};
                // The starting line is searched from startPos on the first pass and from its
                // beginning on the last, where a hit at startPos or later was already covered. A
                // text that occurs once, at position 5, gives startPos 6: the first pass misses
                // it, and the last returns the same match again.
                const bool atStart = (n == 0 || n == pages) && ordinal == startLine;
                const int pos =
                    p.items[i].lines[l].text.indexOf(text, n == 0 && atStart ? startPos : 0, cs);
                if (pos < 0 || (n == pages && atStart && pos >= startPos))
                    continue;
                return {pageIndex, i, l, pos, int(text.size())};
            }
        }
    }
    return {};
}

void PreparedReport::save(QIODevice &device) const
{
    QDataStream s(&device);
    // The stream version decides how Qt types are encoded, so load must set the same one. Pictures
    // go before pages so that load can check an item's picture index as it reads it.
    s.setVersion(QDataStream::Qt_6_4);
    s << kMagic << kVersion << m_name << m_preparedAt;
    s << quint32(m_pictures.size());
    for (const QImage &image : m_pictures)
        s << image;
    s << quint32(m_pages.size());
    for (int p = 0; p < pageCount(); ++p) {
        const PreparedPage page = this->page(p);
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
    // Everything is read into r; an exception on the way leaves the current report as it was.
    PreparedReport r;
    s >> r.m_name >> r.m_preparedAt;
    const quint32 pictures = readCount(s, kMaxPictures);
    for (quint32 i = 0; i < pictures; ++i) {
        QImage image;
        s >> image;
        r.m_pictures.append(image);
        // The keys are not in the file; the index takes their place so that both lists keep the
        // same length.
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
        r.addPage(page);
    }
    *this = std::move(r);
}

void PreparedReport::saveToFile(const QString &path) const
{
    // QSaveFile puts the new file in place at commit, so an exception in save leaves an existing
    // file as it was.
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
    // What needs no decoding comes first, then the pages in pairs up to the first difference.
    // Picture keys are left out because load renames them, and a report saved and loaded back
    // would otherwise differ.
    if (m_name != other.m_name || m_preparedAt != other.m_preparedAt
        || pageCount() != other.pageCount() || m_pictures != other.m_pictures)
        return false;
    for (int i = 0; i < pageCount(); ++i)
        if (!(page(i) == other.page(i)))
            return false;
    return true;
}

} // namespace report

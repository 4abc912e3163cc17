#pragma once

#include "ReportTypes.h"

#include <QDateTime>
#include <QImage>
#include <QList>
#include <QPointF>
#include <QRectF>
#include <QSizeF>
#include <QString>

#include <memory>
#include <vector>

class QIODevice;

namespace report {

class PageStore;

// A line of text placed on the page: its baseline origin in mm from the page's top-left corner.
struct PreparedTextLine
{
    QPointF origin;
    QString text;
    double width = 0;
    double wordSpacing = 0; // mm added to every blank of a justified line
    bool operator==(const PreparedTextLine &) const = default;
};

// One primitive of a prepared page, in millimetres from the page's top-left corner.
struct PreparedItem
{
    enum Kind { Text, Line, Box, Picture };
    Kind kind = Text;
    QString objectName;
    QRectF rect;       // Text: the object's box; Line: from topLeft to bottomRight; Box, Picture
    bool clip = false; // Text: a line reaches outside rect and must be cut at it
    FontSpec font;     // Text
    std::vector<PreparedTextLine> lines; // Text
    QColor color;                        // Line colour, Box fill (invalid: none)
    double penWidth = 0;                 // Line and frame width
    Frame frame;                         // Box
    int picture = -1;                    // Picture: index into PreparedReport::pictures()
    QRectF target;                       // Picture: where the image is drawn, cut at rect
    bool operator==(const PreparedItem &) const = default;
};

struct PreparedPage
{
    QSizeF size; // mm as printed
    int paperSizeCode = 9;
    bool landscape = false;
    std::vector<PreparedItem> items;
    bool operator==(const PreparedPage &) const = default;
};

// Where a search found its text.
struct TextMatch
{
    int page = -1;
    int item = -1;
    int line = -1;
    int position = 0;
    int length = 0;
    bool operator==(const TextMatch &) const = default;
};

// The report prepared into pages: what the preview shows, printing and export draw, search reads,
// and a file keeps. Pictures are held once and referenced by the pages. A page is kept encoded
// (PageStore) and decoded when it is asked for, so a report of many thousand pages costs little
// memory; copies share the pages.
class PreparedReport
{
public:
    PreparedReport();
    ~PreparedReport();
    PreparedReport(const PreparedReport &);
    PreparedReport &operator=(const PreparedReport &);
    PreparedReport(PreparedReport &&) noexcept;
    PreparedReport &operator=(PreparedReport &&) noexcept;

    void clear();
    bool isEmpty() const;
    int pageCount() const;
    // The page decoded: a value of its own, not a view into the report.
    PreparedPage page(int index) const;
    // A page's size and paper without decoding it.
    QSizeF pageSize(int index) const;
    void addPage(const PreparedPage &page);
    // Every page decoded: for small reports and tests.
    std::vector<PreparedPage> pages() const;

    // Adds a picture, sharing one already held with the same data.
    int addPicture(const QImage &image, const QByteArray &key);
    // The picture added with this key, or -1.
    int pictureOf(const QByteArray &key) const { return m_pictureKeys.indexOf(key); }
    const QList<QImage> &pictures() const { return m_pictures; }

    const QString &name() const { return m_name; }
    void setName(const QString &name) { m_name = name; }
    const QDateTime &preparedAt() const { return m_preparedAt; }
    void setPreparedAt(const QDateTime &at) { m_preparedAt = at; }

    // The whole text of a page, line by line, as a reader of the page would find it.
    QString pageText(int page) const;
    // Finds text from just after `from` (or the start), case-insensitive unless asked; wraps
    // around once. A match with page -1 means not found.
    TextMatch find(const QString &text, const TextMatch &from = {},
                   bool caseSensitive = false) const;

    // Saves and loads the prepared report in the engine's own binary format. Loading checks
    // what it reads and throws rtl::Error for a file that is not a prepared report.
    void save(QIODevice &device) const;
    void load(QIODevice &device);
    void saveToFile(const QString &path) const;
    void loadFromFile(const QString &path);

    bool operator==(const PreparedReport &other) const;

    // How many bytes of encoded pages a report keeps in memory before the rest goes to a private
    // temporary file; applies to reports started afterwards.
    static void setMemoryBudget(qint64 bytes);
    static qint64 memoryBudget();
    qint64 pageBytesInMemory() const;
    qint64 pageBytesSpilled() const;
    // The private folder of the spilled pages, empty while every page is in memory.
    QString spillFolder() const;

private:
    QString m_name;
    QDateTime m_preparedAt;
    struct PageEntry;
    std::shared_ptr<PageStore> m_store;
    std::vector<PageEntry> m_pages;
    QList<QImage> m_pictures;
    QList<QByteArray> m_pictureKeys;
};

} // namespace report

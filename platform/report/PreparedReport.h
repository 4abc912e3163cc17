#pragma once

#include "ReportTypes.h"

#include <QDateTime>
#include <QImage>
#include <QList>
#include <QPointF>
#include <QRectF>
#include <QSizeF>
#include <QString>

#include <vector>

class QIODevice;

namespace report {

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
// and a file keeps. Pictures are held once and referenced by the pages.
class PreparedReport
{
public:
    void clear();
    bool isEmpty() const { return m_pages.empty(); }
    int pageCount() const { return int(m_pages.size()); }
    const PreparedPage &page(int index) const { return m_pages.at(index); }
    PreparedPage &addPage(const QSizeF &size, int paperSizeCode, bool landscape);
    PreparedPage &lastPage() { return m_pages.back(); }
    const std::vector<PreparedPage> &pages() const { return m_pages; }

    // Adds a picture, sharing one already held with the same data.
    int addPicture(const QImage &image, const QByteArray &key);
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

private:
    QString m_name;
    QDateTime m_preparedAt;
    std::vector<PreparedPage> m_pages;
    QList<QImage> m_pictures;
    QList<QByteArray> m_pictureKeys;
};

} // namespace report

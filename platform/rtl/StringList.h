#pragma once

#include <QString>
#include <QStringList>

namespace rtl {

// The platform's plain string list: entries in the order added, duplicates and empty entries
// allowed, with the comma-text and text conversions that forms and requests rely on.
class StringList
{
public:
    StringList() = default;
    StringList(std::initializer_list<QString> lines)
        : m_items(lines)
    {
    }
    explicit StringList(QStringList lines)
        : m_items(std::move(lines))
    {
    }

    int count() const { return int(m_items.size()); }
    bool isEmpty() const { return m_items.isEmpty(); }
    const QString &operator[](int i) const { return m_items.at(i); }
    QString &operator[](int i) { return m_items[i]; }
    void add(const QString &line) { m_items.append(line); }
    void addStrings(const StringList &other) { m_items.append(other.m_items); }
    void insert(int i, const QString &line) { m_items.insert(i, line); }
    void removeAt(int i) { m_items.removeAt(i); }
    void clear() { m_items.clear(); }
    int indexOf(const QString &line) const { return int(m_items.indexOf(line)); }
    const QStringList &lines() const { return m_items; }
    void setLines(const QStringList &lines) { m_items = lines; }

    // Every line followed by a carriage return and a line feed.
    QString text() const;
    // Splits at CR LF, CR or LF; a final line break adds no empty line.
    void setText(const QString &text);

    QString commaText() const;
    void setCommaText(const QString &text);

    bool operator==(const StringList &other) const = default;

private:
    QStringList m_items;
};

} // namespace rtl

#pragma once

#include <QList>
#include <QString>
#include <QVariant>

namespace report {

// The report's variables in their order. A name that begins with a blank is a category: the
// variables after it, up to the next category, belong to it.
class ReportVariables
{
public:
    struct Entry
    {
        QString name;
        QVariant value;
        bool operator==(const Entry &) const = default;
    };

    static bool isCategoryName(const QString &name) { return name.startsWith(QLatin1Char(' ')); }

    void addCategory(const QString &name); // the leading blank is added when missing
    void add(const QString &name, const QVariant &value = {});
    void clear() { m_entries.clear(); }

    const QList<Entry> &entries() const { return m_entries; }
    bool contains(const QString &name) const; // variables only, never a category
    QVariant value(const QString &name) const;
    void setValue(const QString &name, const QVariant &value);
    // The category a variable belongs to, with its leading blank; "" before the first category.
    QString categoryOf(const QString &name) const;
    QStringList variableNames() const;

    bool operator==(const ReportVariables &) const = default;

private:
    int indexOf(const QString &name) const;
    QList<Entry> m_entries;
};

} // namespace report

/*
 * Turns a list of entries into one text and back, in two forms: one entry per line, or comma text
 * with quotes where needed. Both setters empty the list first and then scan the text once by
 * index. commaText quotes the very characters at which setCommaText would end an unquoted entry,
 * so a change to one side needs the same change on the other.
 */
#include "StringList.h"

#include "Strings.h"

namespace rtl {

QString StringList::text() const
{
    QString result;
    for (const QString &line : m_items) {
        result += line;
        result += QLatin1String("\r\n");
    }
    return result;
}

void StringList::setText(const QString &text)
{
    m_items.clear();
    qsizetype start = 0;
    const qsizetype n = text.size();
    qsizetype i = 0;
    while (i < n) {
        const QChar c = text[i];
        if (c == QLatin1Char('\r') || c == QLatin1Char('\n')) {
            m_items.append(text.mid(start, i - start));
            // CR LF is one break: stepping onto the LF makes start fall after both, so
            // "a\r\n\r\nb" gives "a", "" and "b".
            if (c == QLatin1Char('\r') && i + 1 < n && text[i + 1] == QLatin1Char('\n'))
                ++i;
            start = i + 1;
        }
        ++i;
    }
    // After a final break start equals n and nothing is added; an empty text likewise gives an
    // empty list.
    if (start < n)
        m_items.append(text.mid(start));
}

QString StringList::commaText() const
{
    // A single empty entry would otherwise give the same empty text as an empty list; the pair of
    // quotes reads back as one empty entry.
    if (m_items.size() == 1 && m_items.first().isEmpty())
        return QStringLiteral("\"\"");
    QString result;
    bool first = true;
    for (const QString &item : m_items) {
        if (!first)
            result += QLatin1Char(',');
        first = false;
        bool needsQuotes = false;
        for (QChar c : item) {
            // Blanks, quotes and commas would end or alter an unquoted entry: a b is written "a
            // b", since without quotes it would read back as two entries.
            if (c.unicode() <= 32 || c == QLatin1Char('"') || c == QLatin1Char(',')) {
                needsQuotes = true;
                break;
            }
        }
        if (!needsQuotes) {
            result += item;
            continue;
        }
        result += QLatin1Char('"');
        for (QChar c : item) {
            result += c;
            if (c == QLatin1Char('"'))
                result += c;
        }
        result += QLatin1Char('"');
    }
    return result;
}

void StringList::setCommaText(const QString &text)
{
    m_items.clear();
    // The platform reads the text as a zero-terminated buffer: a NUL ends it.
    const qsizetype nul = text.indexOf(QChar(0));
    // Ending before the NUL also keeps the loop moving: skipBlanks does not pass a NUL, and an
    // unquoted entry stops at one.
    const qsizetype n = nul >= 0 ? nul : text.size();
    qsizetype i = 0;
    auto skipBlanks = [&] {
        while (i < n && text[i].unicode() >= 1 && text[i].unicode() <= 32)
            ++i;
    };
    skipBlanks();
    while (i < n) {
        QString item;
        if (text[i] == QLatin1Char('"')) {
            ++i;
            while (i < n) {
                if (text[i] == QLatin1Char('"')) {
                    // A doubled quote inside quotes is one quote of the entry; a single one closes
                    // it. Without a closing quote the entry runs to the end of the text.
                    if (i + 1 < n && text[i + 1] == QLatin1Char('"')) {
                        item += QLatin1Char('"');
                        i += 2;
                        continue;
                    }
                    ++i;
                    break;
                }
                item += text[i++];
            }
        } else {
            // Takes nothing when it starts at a comma, which gives the empty entry between the
            // commas of "a,,b".
            while (i < n && text[i].unicode() > 32 && text[i] != QLatin1Char(','))
                item += text[i++];
        }
        m_items.append(item);
        skipBlanks();
        if (i < n && text[i] == QLatin1Char(',')) {
            // A comma in the last position stands for one more empty entry, which the loop would
            // end without adding: "a," gives "a" and "".
            if (i == n - 1)
                m_items.append(QString());
            ++i;
            skipBlanks();
        }
    }
}

} // namespace rtl

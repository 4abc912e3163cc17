#include "SepararParametros.h"

#include <suite/context/Ugnnorma.h>

#include <rtl/StringList.h>
#include <rtl/Strings.h>

#include <QStringView>

namespace {

// The text is cut down from the front thousands of times for a long string: views keep that
// linear instead of copying the rest at every entry. Positions are qsizetype, so a string of any
// length is parsed whole.
QStringView trimmed(QStringView text)
{
    qsizetype first = 0;
    qsizetype last = text.size();
    while (first < last && rtl::isBlank(text[first]))
        ++first;
    while (last > first && rtl::isBlank(text[last - 1]))
        --last;
    return text.sliced(first, last - first);
}

bool startsWithAnd(const QString &entry)
{
    return rtl::upperCaseAscii(entry.left(3)) == QLatin1String("AND");
}

} // namespace

void SepararParametros(QString &text)
{
    Ugnnorma::setParams(new rtl::StringList);
    rtl::StringList &params = *Ugnnorma::gSlParams;

    const QString source = text;
    QStringView rest = source;
    while (!trimmed(rest).isEmpty()) {
        QString entry;
        if (rest.front() == QLatin1Char('"')) {
            // No escape for a quote inside: two adjacent quotes close one entry and open the next.
            rest = rest.sliced(1);
            const qsizetype closing = rest.indexOf(QLatin1Char('"'));
            if (closing >= 0) {
                entry = trimmed(rest.first(closing)).toString();
                rest = trimmed(rest.sliced(closing + 1));
            } else {
                rest = trimmed(rest);
            }
        } else if (rest.front() == QLatin1Char(' ')) {
            // Only the untrimmed start can begin with a space; it stands for one empty entry.
            rest = trimmed(rest);
        } else {
            // A quote inside a word is an ordinary character of the word. The word is always the
            // front of the text, so removing its first occurrence removes exactly the front.
            const qsizetype space = rest.indexOf(QLatin1Char(' '));
            const QStringView word = space >= 0 ? rest.first(space) : rest;
            entry = trimmed(word).toString();
            rest = trimmed(rest.sliced(word.size()));
        }
        params.add(entry);
    }
    text = rest.toString();

    // Backwards, so that of several AND entries the one nearest the start is the one that stays.
    for (int i = params.count() - 1; i >= 0; --i) {
        if (startsWithAnd(params[i])) {
            text = params[i];
            params.removeAt(i);
        }
    }
}

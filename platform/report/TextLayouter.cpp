/*
 * Turns a text into measured lines in two stages: the text is cut into paragraphs at its line
 * breaks, then each paragraph is filled greedily with words. A word wider than the line puts its
 * full pieces straight into the result and hands back its tail, from which filling goes on. Even
 * an empty paragraph yields one line.
 */
#include "TextLayouter.h"

#include "FontResolver.h"

#include <QStringList>

namespace report {
namespace {

// Splits a word that alone is wider than the line, a character at a time.
void breakLongWord(const QString &word, const TextMetrics &m, double width,
                   std::vector<TextLayouter::Line> &out, QString &rest)
{
    QString piece;
    for (const QChar c : word) {
        const QString candidate = piece + c;
        // Without the empty check, a character wider than the line would first push out an empty
        // line.
        if (!piece.isEmpty() && m.width(candidate) > width) {
            out.push_back({piece, m.width(piece)});
            piece = c;
        } else {
            piece = candidate;
        }
    }
    rest = piece;
}

} // namespace

std::vector<TextLayouter::Line> TextLayouter::breakLines(const QString &text, const TextMetrics &m,
                                                         double width, bool wordWrap)
{
    std::vector<Line> lines;
    // Most texts are one paragraph: they are neither copied nor split.
    QStringList paragraphs;
    if (!text.contains(QLatin1Char('\n')) && !text.contains(QLatin1Char('\r'))) {
        paragraphs.append(text);
    } else {
        QString normalized = text;
        // CR LF goes first; the other way round it would become two line breaks.
        normalized.replace(QLatin1String("\r\n"), QLatin1String("\n"))
            .replace(QLatin1Char('\r'), QLatin1Char('\n'));
        paragraphs = normalized.split(QLatin1Char('\n'));
    }
    constexpr double kTolerance = 1e-6;
    for (const QString &paragraph : paragraphs) {
        const double whole = m.width(paragraph);
        if (!wordWrap || whole <= width + kTolerance) {
            lines.push_back({paragraph, whole, true});
            continue;
        }
        // Greedy fill; blanks between words stay with the line they follow and are not measured
        // at its end.
        const QStringList words = paragraph.split(QLatin1Char(' '));
        QString current;
        // Not the same as current being empty: a leading blank gives an empty first word, and that
        // blank must still go before the next word.
        bool started = false;
        for (const QString &word : words) {
            const QString candidate = started ? current + QLatin1Char(' ') + word : word;
            // At one unit per character and a width of 5, "aa bb cc" gives "aa bb" and then "cc";
            // the blank at the break is dropped.
            if (!started || m.width(candidate) <= width + kTolerance) {
                if (!started && m.width(word) > width + kTolerance) {
                    breakLongWord(word, m, width, lines, current);
                } else {
                    current = candidate;
                }
                started = true;
                continue;
            }
            lines.push_back({current, m.width(current)});
            if (m.width(word) > width + kTolerance)
                breakLongWord(word, m, width, lines, current);
            else
                current = word;
        }
        lines.push_back({current, m.width(current), true});
    }
    return lines;
}

} // namespace report

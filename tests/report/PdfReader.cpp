/*
 * Turns the text output of poppler's tools into values that tests can compare. Each query runs a
 * tool through run() and parses what it prints; page text and word searches share one list of
 * words, read on first use and then kept.
 */
#include "PdfReader.h"

#include <QProcess>
#include <QRegularExpression>
#include <QXmlStreamReader>

// A failure, including a run longer than 60 seconds, only logs a warning; the caller gets whatever
// was printed, often nothing, and its own checks then fail.
QString PdfReader::run(const QString &program, const QStringList &args)
{
    QProcess p;
    p.start(program, args);
    if (!p.waitForFinished(60000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
        qWarning("%s failed: %s", qPrintable(program), p.readAllStandardError().constData());
    return QString::fromUtf8(p.readAllStandardOutput());
}

QList<PdfWord> PdfReader::words() const
{
    if (m_read)
        return m_words;
    // Set before the tool runs, so a failed read is not repeated. A PDF rewritten at the same path
    // needs a new reader.
    m_read = true;
    const QString xhtml =
        run(QStringLiteral("pdftotext"), {QStringLiteral("-bbox"), m_path, QStringLiteral("-")});
    QXmlStreamReader xml(xhtml);
    int page = 0;
    // A point is 1/72 inch and an inch is 25.4 mm, so a width of 612 points becomes 215.9 mm.
    constexpr double kMmPerPt = 25.4 / 72.0;
    while (!xml.atEnd()) {
        xml.readNext();
        if (!xml.isStartElement())
            continue;
        if (xml.name() == QLatin1String("page")) {
            ++page;
        } else if (xml.name() == QLatin1String("word")) {
            const auto a = xml.attributes();
            PdfWord w;
            w.page = page;
            const double x0 = a.value(QLatin1String("xMin")).toDouble() * kMmPerPt;
            const double y0 = a.value(QLatin1String("yMin")).toDouble() * kMmPerPt;
            const double x1 = a.value(QLatin1String("xMax")).toDouble() * kMmPerPt;
            const double y1 = a.value(QLatin1String("yMax")).toDouble() * kMmPerPt;
            w.box = QRectF(QPointF(x0, y0), QPointF(x1, y1));
            // Reading the text moves on to the word's end tag, so the attributes have to be taken
            // first.
            w.text = xml.readElementText();
            m_words.append(w);
        }
    }
    return m_words;
}

QString PdfReader::pageText(int page) const
{
    QStringList parts;
    for (const PdfWord &w : words())
        if (w.page == page)
            parts << w.text;
    return parts.join(QLatin1Char(' '));
}

int PdfReader::pageCount() const
{
    // If pdfinfo gives no such line, the empty text converts to 0 pages.
    return info(QStringLiteral("Pages")).toInt();
}

QString PdfReader::info(const QString &key) const
{
    const QString out = run(QStringLiteral("pdfinfo"), {m_path});
    // The colon is part of the match, so asking for "Page" does not pick up the "Pages:" line.
    for (const QString &line : out.split(QLatin1Char('\n')))
        if (line.startsWith(key + QLatin1Char(':')))
            return line.mid(key.size() + 1).trimmed();
    return {};
}

QStringList PdfReader::fonts() const
{
    QStringList rows =
        run(QStringLiteral("pdffonts"), {m_path}).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    // The first two lines are the column titles and the dashed rule below them; shorter output
    // gives an empty list.
    return rows.mid(2);
}

QStringList PdfReader::images() const
{
    QStringList rows = run(QStringLiteral("pdfimages"), {QStringLiteral("-list"), m_path})
                           .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    return rows.mid(2);
}

PdfWord PdfReader::find(const QString &text, int page) const
{
    // Compares whole words, including case. A result whose page is 0 means nothing was found, as
    // real pages start at 1.
    for (const PdfWord &w : words())
        if (w.text == text && (page == 0 || w.page == page))
            return w;
    return {};
}

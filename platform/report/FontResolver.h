#pragma once

#include "ReportTypes.h"

#include <QFont>
#include <QFontMetricsF>
#include <QHash>
#include <QMutex>
#include <QString>

namespace report {

// The faces of the templates are those of the suite's desktops; here they print with the
// metric-compatible faces that the set-up installs, which Qt finds as files and so embeds into
// PDFs (a face without a file would be drawn as outlines, its text lost to search and copy).
class FontResolver
{
public:
    // "Arial" -> "Liberation Sans" and so on, when the named face itself is not installed.
    static QString resolveFamily(const QString &family);
    // The font at its nominal point size, without hinting: the metrics are those of the paper.
    static QFont font(const FontSpec &spec);
};

// Measures text in millimetres with the unhinted metrics of a 1200 dpi device, the resolution the
// PDF and the printer use, so that lines broken here fit on every output.
class TextMetrics
{
public:
    explicit TextMetrics(const FontSpec &spec);
    // Shared metrics of a font, made once per process.
    static const TextMetrics &of(const FontSpec &spec);

    // Advance of the text, mm. Reports measure the same labels and values over and over, so
    // recent widths are kept.
    double width(const QString &text) const;
    double ascent() const { return m_ascent; }
    double descent() const { return m_descent; }
    double height() const { return m_ascent + m_descent; }

private:
    QFontMetricsF m_metrics;
    mutable QMutex m_widthsMutex;
    mutable QHash<QString, double> m_widths;
    double m_ascent;
    double m_descent;
};

} // namespace report

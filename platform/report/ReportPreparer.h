#pragma once

#include "ExpressionEvaluator.h"
#include "PreparedReport.h"
#include "ReportTemplate.h"
#include "TextLayouter.h"

namespace report {
class TextMetrics;
}

#include <QDateTime>
#include <QHash>

#include <vector>

namespace report {

class DataBinding;

// Prepares a template into pages: the page header on top of every page, one master data band
// per record of its binding, the page footer at the bottom of every page; a band that does not fit
// above the footer starts a new page. Objects stretch and shift inside their band before it is
// placed, and text is broken into lines here, once, for every output.
class ReportPreparer
{
public:
    ReportPreparer(const ReportTemplate &reportTemplate,
                   const QHash<QString, DataBinding *> &bindings, ValueCallback callback);

    // Errors of the bindings and of the expressions propagate; the bindings are released first.
    PreparedReport prepare(const QDateTime &preparedAt = QDateTime::currentDateTime());

    // An object placed in a band: where it ends up after stretching and shifting.
    struct Placed
    {
        const ReportObject *object = nullptr;
        QRectF rect;  // mm from the band's top-left corner
        QString text; // expanded
        std::vector<TextLayouter::Line> lines;
        double textHeight = 0; // lines and gaps, mm
    };
    struct LaidOutBand
    {
        double height = 0;
        std::vector<Placed> objects;
    };
    // Lays out one band at the current record and page.
    LaidOutBand layoutBand(const ReportBand &band) const;

private:
    void preparePage(const ReportPage &page);
    void startPage(const ReportPage &page);
    // The page being filled goes into the result, where it is kept encoded.
    void finishPage();
    void placeBand(const LaidOutBand &band, const QPointF &origin, double limit);
    void emitObject(const Placed &placed, const QPointF &origin, double limit);

    const TextMetrics &metricsOf(const ReportObject &o) const;
    // Whether a band laid out before a page break must be laid out again on the new page.
    bool showsPage(const ReportBand &band);

    const ReportTemplate &m_template;
    mutable QHash<const ReportObject *, const TextMetrics *> m_metrics;
    QHash<const ReportBand *, bool> m_showsPage;
    const QHash<QString, DataBinding *> &m_bindings;
    ExpressionEvaluator m_evaluator;
    PreparedReport m_result;
    // The bytes of the last picture placed and its index: a logo printed on every page is
    // compared with them rather than hashed again.
    QByteArray m_lastPictureBytes;
    int m_lastPicture = -1;
    PreparedPage m_page;
    bool m_pageOpen = false;
    int m_pageNumber = 0;
    double m_y = 0;         // next free position on the current page, mm from its top
    double m_footerTop = 0; // where the current page's footer begins
    bool m_pageHasData = false;
};

} // namespace report

/*
 * Turns a template into prepared pages by laying out its bands record by record. For each template
 * page, preparePage() opens an output page and walks the master data bands: layoutBand() expands
 * the text and settles heights and shifts, then placeBand() and emitObject() turn the result into
 * items. The members m_y, m_footerTop and m_pageHasData describe the open page, and startPage()
 * sets them anew after closing the page before. The evaluator must hold the right page and line
 * numbers before a band is laid out, since its text is expanded at that moment. Lengths are in
 * millimetres.
 */
#include "ReportPreparer.h"

#include "DataBinding.h"
#include "FontResolver.h"

#include <rtl/Exceptions.h>

#include <QCryptographicHash>
#include <QPainter>

#include <algorithm>
#include <numeric>

namespace report {
namespace {

constexpr double kEps = 0.001; // mm; below any distance a template means

bool overlapsHorizontally(const QRectF &a, const QRectF &b)
{
    return a.left() < b.right() - kEps && b.left() < a.right() - kEps;
}

bool isText(const ReportObject &o)
{
    return o.kind == ObjectKind::Memo || o.kind == ObjectKind::SystemText;
}

// Ends the report on every binding, also when the preparation fails half-way.
class BindingsInReport
{
public:
    explicit BindingsInReport(const QHash<QString, DataBinding *> &bindings)
        : m_bindings(bindings)
    {
        for (DataBinding *b : m_bindings)
            b->beginReport();
    }
    ~BindingsInReport()
    {
        for (DataBinding *b : m_bindings) {
            // A destructor is noexcept by default, so an exception escaping from endReport() would
            // terminate the program. Catching inside the loop also lets the remaining bindings be
            // ended.
            try {
                b->endReport();
            } catch (...) {
                // The preparation's own outcome (its result or its error) is what the user sees.
            }
        }
    }

private:
    const QHash<QString, DataBinding *> &m_bindings;
};

} // namespace

ReportPreparer::ReportPreparer(const ReportTemplate &reportTemplate,
                               const QHash<QString, DataBinding *> &bindings,
                               ValueCallback callback)
    : m_template(reportTemplate)
    , m_bindings(bindings)
{
    m_evaluator.setBindings(&m_bindings);
    m_evaluator.setVariables(&m_template.variables);
    m_evaluator.setValueCallback(std::move(callback));
}

PreparedReport ReportPreparer::prepare(const QDateTime &preparedAt)
{
    m_result = PreparedReport();
    // m_lastPicture is an index into the pictures of m_result, so it has to be reset together with
    // it.
    m_lastPicture = -1;
    m_lastPictureBytes.clear();
    m_result.setName(m_template.name);
    m_result.setPreparedAt(preparedAt);
    m_evaluator.setPreparedAt(preparedAt);
    m_pageNumber = 0;
    BindingsInReport inReport(m_bindings);
    // Drops a page left open by a run that threw, which startPage() would otherwise add to this
    // result.
    m_pageOpen = false;
    for (const ReportPage &page : m_template.pages)
        preparePage(page);
    finishPage();
    return std::move(m_result);
}

void ReportPreparer::preparePage(const ReportPage &page)
{
    // The page is opened before any band is looked at, so a binding without records still gives a
    // sheet with its header and footer.
    startPage(page);
    const double left = page.margins.left();
    for (const ReportBand &band : page.bands) {
        if (band.type != BandType::MasterData)
            continue;
        DataBinding *binding = nullptr;
        if (!band.dataSet.isEmpty()) {
            binding = m_bindings.value(band.dataSet);
            if (!binding)
                throw ExpressionEvaluator::missingBinding(band.name, band.dataSet);
        }
        int line = 0;
        auto printOne = [&] {
            LaidOutBand laid = layoutBand(band);
            // With m_y at 270, a 10 mm band and the footer at 277, the sum 280 is past 277.001 and
            // a new page starts. A band too tall for the page is still placed when the page has no
            // data yet, as breaking first would only leave a sheet without records.
            if (m_pageHasData && m_y + laid.height > m_footerTop + kEps) {
                startPage(page);
                // The header and the footer are laid out without a record; the band is at its own.
                m_evaluator.setLine(line);
                // The first layout expanded the text with the old page number; it is reused unless
                // the band's text depends on the page.
                if (showsPage(band))
                    laid = layoutBand(band);
            }
            placeBand(laid, {left, m_y}, m_footerTop);
            m_y += laid.height;
            m_pageHasData = true;
        };
        if (binding) {
            for (binding->first(); !binding->eof(); binding->next()) {
                m_evaluator.setLine(++line);
                printOne();
            }
        } else {
            for (int i = 0; i < band.rowCount; ++i) {
                m_evaluator.setLine(++line);
                printOne();
            }
        }
    }
}

void ReportPreparer::finishPage()
{
    if (m_pageOpen)
        m_result.addPage(m_page);
    m_pageOpen = false;
}

void ReportPreparer::startPage(const ReportPage &page)
{
    finishPage();
    // Page and line are set before the footer and header are laid out, because layoutBand()
    // expands their text at once. Page numbers run on across the template's pages.
    m_evaluator.setPage(++m_pageNumber);
    m_evaluator.setLine(0);
    const QSizeF size = page.printedSize();
    m_page.size = size;
    m_page.paperSizeCode = page.paperSizeCode;
    m_page.landscape = page.landscape;
    m_page.items.clear();
    m_pageOpen = true;
    const double left = page.margins.left();
    const double bottom = size.height() - page.margins.bottom();
    m_footerTop = bottom;
    // The footer comes first because its laid-out height fixes where header and data must stop: on
    // a 297 mm sheet with a 10 mm bottom margin, an 8 mm footer gives m_footerTop = 287 - 8 = 279.
    if (const ReportBand *footer = page.bandOfType(BandType::PageFooter)) {
        const LaidOutBand laid = layoutBand(*footer);
        m_footerTop = bottom - laid.height;
        placeBand(laid, {left, m_footerTop}, size.height());
    }
    m_y = page.margins.top();
    if (const ReportBand *header = page.bandOfType(BandType::PageHeader)) {
        const LaidOutBand laid = layoutBand(*header);
        placeBand(laid, {left, m_y}, m_footerTop);
        m_y += laid.height;
    }
    m_pageHasData = false;
}

bool ReportPreparer::showsPage(const ReportBand &band)
{
    // The answer is cached under the band's address, so the template's bands must not move or
    // change while the preparer is in use.
    const auto known = m_showsPage.constFind(&band);
    if (known != m_showsPage.constEnd())
        return *known;
    bool shows = false;
    for (const ReportObject &o : band.objects)
        shows = shows || (isText(o) && ExpressionEvaluator::dependsOnPage(o.text));
    m_showsPage.insert(&band, shows);
    return shows;
}

const TextMetrics &ReportPreparer::metricsOf(const ReportObject &o) const
{
    const TextMetrics *&m = m_metrics[&o];
    if (!m)
        m = &TextMetrics::of(o.font);
    return *m;
}

ReportPreparer::LaidOutBand ReportPreparer::layoutBand(const ReportBand &band) const
{
    LaidOutBand out;
    out.objects.reserve(band.objects.size());
    for (const ReportObject &o : band.objects) {
        Placed p;
        p.object = &o;
        p.rect = o.geometry;
        if (isText(o)) {
            p.text = m_evaluator.expand(o.text, o.name);
            const TextMetrics &m = metricsOf(o);
            p.lines =
                TextLayouter::breakLines(p.text, m, o.geometry.width() - 2 * o.gapX, o.wordWrap);
            const double n = double(p.lines.size());
            // Three lines of 4 mm with 0.5 mm spacing and 0.25 mm gaps need 12 + 1 + 0.5 = 13.5
            // mm. std::max keeps the spacing from going negative when there are no lines.
            p.textHeight = n * m.height() + std::max(0.0, n - 1) * o.lineSpacing + 2 * o.gapY;
            if (o.stretchMode == StretchMode::ActualHeight)
                p.rect.setHeight(p.textHeight);
            else if (o.stretchMode == StretchMode::MaxHeight)
                p.rect.setHeight(std::max(p.rect.height(), p.textHeight));
        }
        out.objects.push_back(std::move(p));
    }

    // Objects move in the order of their design tops, so an object pushed down can push the next.
    std::vector<std::size_t> order(out.objects.size());
    // Only indexes are sorted; out.objects keeps the band's order, and placeBand() emits in that
    // order.
    std::iota(order.begin(), order.end(), 0);
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
        return band.objects[a].geometry.top() < band.objects[b].geometry.top();
    });
    for (std::size_t k = 0; k < order.size(); ++k) {
        Placed &o = out.objects[order[k]];
        const ShiftMode mode = o.object->shiftMode;
        if (mode == ShiftMode::Never)
            continue;
        double top = o.rect.top();
        for (std::size_t j = 0; j < k; ++j) {
            // Only objects designed higher up and overlapping sideways push, so objects on one row
            // do not move each other.
            const Placed &a = out.objects[order[j]];
            if (a.object->geometry.top() >= o.object->geometry.top() - kEps
                || !overlapsHorizontally(a.rect, o.rect))
                continue;
            // Growth is taken at the bottom edge, so it includes the object's own shift and a push
            // passes down a chain. An object that shrank gives a negative value and pulls nothing
            // up.
            const double growth = a.rect.bottom() - a.object->geometry.bottom();
            if (growth <= kEps)
                continue; // only an object that grew or moved pushes
            // Say an object designed from 0 to 5 mm now ends at 12, a growth of 7. One designed at
            // 6 goes to 13 with Always, keeping its 1 mm distance; in the other mode it goes to
            // 12, and one at 15 stays because nothing reaches it.
            if (mode == ShiftMode::Always)
                top = std::max(top, o.object->geometry.top() + growth);
            else if (a.rect.bottom() > top + kEps)
                top = a.rect.bottom();
        }
        o.rect.moveTop(top);
    }

    out.height = band.height;
    if (band.canStretch)
        for (const Placed &p : out.objects)
            out.height = std::max(out.height, p.rect.bottom());
    // MaxHeight objects reach down to the band's bottom, which is known only after the shifts;
    // std::max keeps one that already ends lower from being shortened.
    for (Placed &p : out.objects)
        if (p.object->stretchMode == StretchMode::MaxHeight)
            p.rect.setBottom(std::max(p.rect.bottom(), out.height));
    return out;
}

void ReportPreparer::placeBand(const LaidOutBand &band, const QPointF &origin, double limit)
{
    for (const Placed &p : band.objects)
        emitObject(p, origin, limit);
}

void ReportPreparer::emitObject(const Placed &placed, const QPointF &origin, double limit)
{
    const ReportObject &o = *placed.object;
    const QRectF rect = placed.rect.translated(origin);
    if (rect.top() >= limit - kEps)
        return; // nothing of it would show above the footer
    PreparedPage &page = m_page;

    if (o.kind == ObjectKind::Line) {
        PreparedItem item;
        item.kind = PreparedItem::Line;
        item.objectName = o.name;
        item.rect = QRectF(rect.topLeft(), QPointF(rect.right(), std::min(rect.bottom(), limit)));
        item.color = o.lineColor;
        item.penWidth = o.lineWidth;
        page.items.push_back(std::move(item));
        return;
    }

    // Only this part above the limit becomes the item's rect. Alignment and scaling below use the
    // uncut rect, so an object cut by the footer is not squeezed.
    const QRectF visible(rect.left(), rect.top(), rect.width(),
                         std::min(rect.bottom(), limit) - rect.top());
    if (o.fill.isValid() || o.frame.sides != FrameNone) {
        PreparedItem box;
        box.kind = PreparedItem::Box;
        box.objectName = o.name;
        box.rect = visible;
        box.color = o.fill;
        box.frame = o.frame;
        box.penWidth = o.frame.width;
        page.items.push_back(std::move(box));
    }

    if (o.kind == ObjectKind::Picture) {
        DataBinding *binding = m_bindings.value(o.dataSet);
        if (!binding)
            throw ExpressionEvaluator::missingBinding(o.name, o.dataSet);
        const QByteArray bytes = binding->fieldBytes(o.dataField);
        if (bytes.isEmpty())
            return;
        // The same picture on every page (a company's logo) is decoded once; the same bytes as
        // the picture before are not even hashed again.
        int known = m_lastPicture >= 0 && bytes == m_lastPictureBytes ? m_lastPicture : -1;
        QByteArray key;
        if (known < 0) {
            // The hash also finds pictures used before the last one, so two that alternate are
            // still stored once each.
            key = QCryptographicHash::hash(bytes, QCryptographicHash::Sha1);
            known = m_result.pictureOf(key);
        }
        QImage image;
        if (known >= 0) {
            image = m_result.pictures().at(known);
        } else {
            // An empty or unreadable picture prints as an empty box rather than stopping the
            // report.
            if (!image.loadFromData(bytes) || image.isNull())
                return;
            if (image.hasAlphaChannel()) {
                QImage flat(image.size(), QImage::Format_RGB32);
                flat.fill(Qt::white);
                QPainter(&flat).drawImage(0, 0, image);
                image = flat;
            }
            known = m_result.addPicture(image, key);
        }
        m_lastPictureBytes = bytes;
        m_lastPicture = known;
        // A picture without a resolution counts as 96 dots per inch, about 3780 per metre, so 378
        // pixels measure about 100 mm.
        const double dpmX = image.dotsPerMeterX() > 0 ? image.dotsPerMeterX() : 96 / 0.0254;
        const double dpmY = image.dotsPerMeterY() > 0 ? image.dotsPerMeterY() : 96 / 0.0254;
        QSizeF size(image.width() / dpmX * 1000, image.height() / dpmY * 1000);
        // A 40 x 20 mm picture in a 30 x 30 mm object becomes 30 x 15 and, if centred, starts 7.5
        // mm down. With stretched off it keeps its natural size and may exceed the object.
        if (o.stretched) {
            if (o.keepAspectRatio)
                size.scale(rect.size(), Qt::KeepAspectRatio);
            else
                size = rect.size();
        }
        QPointF at = rect.topLeft();
        if (o.center)
            at += QPointF((rect.width() - size.width()) / 2, (rect.height() - size.height()) / 2);
        PreparedItem item;
        item.kind = PreparedItem::Picture;
        item.objectName = o.name;
        item.rect = visible;
        item.target = QRectF(at, size);
        item.picture = known;
        page.items.push_back(std::move(item));
        return;
    }

    if (placed.lines.empty())
        return;
    const TextMetrics &m = metricsOf(o);
    const double n = double(placed.lines.size());
    // Unlike textHeight in layoutBand(), this leaves out the gaps, which availableHeight has
    // already lost. A 12 mm block centred in 10 mm starts 1 mm above the gap's edge.
    const double blockHeight = n * m.height() + (n - 1) * o.lineSpacing;
    const double availableHeight = rect.height() - 2 * o.gapY;
    double top = rect.top() + o.gapY;
    if (o.vAlign == VAlign::Center)
        top += (availableHeight - blockHeight) / 2;
    else if (o.vAlign == VAlign::Bottom)
        top += availableHeight - blockHeight;
    const double availableWidth = rect.width() - 2 * o.gapX;

    PreparedItem item;
    item.kind = PreparedItem::Text;
    item.objectName = o.name;
    item.rect = visible;
    item.font = o.font;
    item.lines.reserve(placed.lines.size());
    for (std::size_t i = 0; i < placed.lines.size(); ++i) {
        const auto &line = placed.lines[i];
        // The position comes from the index, so an empty line, skipped below, still takes up its
        // height.
        const double lineTop = top + double(i) * (m.height() + o.lineSpacing);
        if (lineTop >= visible.bottom() - kEps)
            break;
        if (line.text.isEmpty())
            continue;
        double x = rect.left() + o.gapX;
        double wordSpacing = 0;
        if (o.hAlign == HAlign::Right)
            x += availableWidth - line.width;
        else if (o.hAlign == HAlign::Center)
            x += (availableWidth - line.width) / 2;
        else if (o.hAlign == HAlign::Justify && !line.endsParagraph
                 && line.width < availableWidth) {
            // The slack is shared evenly by the blanks: 60 mm of text in 65 mm with 5 blanks adds
            // 1 mm to each. A line without blanks keeps its natural width.
            const qsizetype blanks = line.text.count(QLatin1Char(' '));
            if (blanks > 0)
                wordSpacing = (availableWidth - line.width) / double(blanks);
        }
        item.lines.push_back({QPointF(x, lineTop + m.ascent()), line.text,
                              wordSpacing > 0 ? availableWidth : line.width, wordSpacing});
        // Clipping is asked for only when a line leaves the visible part, such as a word wider
        // than the object or a line cut by the footer.
        if (lineTop + m.height() > visible.bottom() + kEps || lineTop < visible.top() - kEps
            || x < visible.left() - kEps || x + line.width > visible.right() + kEps)
            item.clip = true;
    }
    if (!item.lines.empty())
        page.items.push_back(std::move(item));
}

} // namespace report

/*
 * Finds the face to print a font with and measures text in millimetres. TextMetrics::of() makes
 * one set of metrics per font, taking the QFont from FontResolver::font() and binding it to a tiny
 * 1200 dpi image; width() then converts device units to millimetres. The caches are shared by the
 * whole process, each behind its own mutex.
 */
#include "FontResolver.h"

#include <QFontDatabase>
#include <QHash>
#include <QImage>
#include <QMutex>

#include <memory>

namespace report {
namespace {

constexpr int kMeasureDpi = 1200;

QPaintDevice *measureDevice()
{
    // Only the resolution of this image matters, not its pixels. It is set in whole dots per
    // metre: 1200 / 0.0254 rounds to 47244.
    static QImage device = [] {
        QImage image(4, 4, QImage::Format_RGB32);
        const int dpm = qRound(kMeasureDpi / 0.0254);
        image.setDotsPerMeterX(dpm);
        image.setDotsPerMeterY(dpm);
        return image;
    }();
    return &device;
}

constexpr double kDeviceToMm = kMmPerInch / kMeasureDpi;

} // namespace

QString FontResolver::resolveFamily(const QString &family)
{
    static const QHash<QString, QString> substitutes {
        {QStringLiteral("arial"), QStringLiteral("Liberation Sans")},
        {QStringLiteral("helvetica"), QStringLiteral("Liberation Sans")},
        {QStringLiteral("ms sans serif"), QStringLiteral("Liberation Sans")},
        {QStringLiteral("tahoma"), QStringLiteral("Liberation Sans")},
        {QStringLiteral("arial narrow"), QStringLiteral("Liberation Sans Narrow")},
        {QStringLiteral("times new roman"), QStringLiteral("Liberation Serif")},
        {QStringLiteral("courier new"), QStringLiteral("Liberation Mono")},
    };
    static QMutex mutex;
    static QHash<QString, QString> resolved;
    QMutexLocker lock(&mutex);
    const auto it = resolved.constFind(family);
    if (it != resolved.constEnd())
        return *it;
    QString result = family;
    // An installed face wins over its substitute, and a name in neither list is passed on
    // unchanged for Qt to match. The answer is kept, so a font installed later is not noticed by a
    // running process.
    if (!QFontDatabase::families().contains(family, Qt::CaseInsensitive)) {
        const auto sub = substitutes.constFind(family.toLower());
        if (sub != substitutes.constEnd())
            result = *sub;
    }
    resolved.insert(family, result);
    return result;
}

QFont FontResolver::font(const FontSpec &spec)
{
    QFont f(resolveFamily(spec.family));
    // A size of zero or less becomes 10 points.
    f.setPointSizeF(spec.pointSize > 0 ? spec.pointSize : 10);
    f.setBold(spec.bold);
    f.setItalic(spec.italic);
    f.setUnderline(spec.underline);
    f.setHintingPreference(QFont::PreferNoHinting);
    f.setKerning(false);
    return f;
}

// The ascent and descent read m_metrics, which must therefore stay declared before them in the
// class.
TextMetrics::TextMetrics(const FontSpec &spec)
    : m_metrics(FontResolver::font(spec), measureDevice())
    , m_ascent(m_metrics.ascent() * kDeviceToMm)
    , m_descent(m_metrics.descent() * kDeviceToMm)
{
}

const TextMetrics &TextMetrics::of(const FontSpec &spec)
{
    static QMutex mutex;
    static QHash<QString, std::shared_ptr<TextMetrics>> cache;
    // The key must hold every attribute that font() applies, or two fonts would share metrics.
    // Bold Arial at 10 points gives Arial|10|100.
    const QString key = QStringLiteral("%1|%2|%3%4%5")
                            .arg(spec.family)
                            .arg(spec.pointSize)
                            .arg(int(spec.bold))
                            .arg(int(spec.italic))
                            .arg(int(spec.underline));
    QMutexLocker lock(&mutex);
    // Entries are not removed, and a growing hash moves only the pointers, so the returned
    // reference stays valid.
    auto &entry = cache[key];
    if (!entry)
        entry = std::make_shared<TextMetrics>(spec);
    return *entry;
}

double TextMetrics::width(const QString &text) const
{
    constexpr qsizetype kMaxWidths = 1 << 16;
    QMutexLocker lock(&m_widthsMutex);
    const auto known = m_widths.constFind(text);
    if (known != m_widths.constEnd())
        return *known;
    const double w = m_metrics.horizontalAdvance(text) * kDeviceToMm;
    // At 65536 widths the cache starts again from empty.
    if (m_widths.size() >= kMaxWidths)
        m_widths.clear();
    m_widths.insert(text, w);
    return w;
}

} // namespace report

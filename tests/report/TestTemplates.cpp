/*
 * Builds small report templates and their data in code, so that tests need no template files.
 * Bands go into a one-page template, and the rows reach it through bindings looked up by name.
 */
#include "TestTemplates.h"

#include <QBuffer>

using namespace report;

namespace reporttest {

// The type decides the band's name, and a data band also reads from "Filas", so a test's binding
// must carry that name. Types outside the switch keep the default name.
ReportBand band(BandType type, double height, std::vector<ReportObject> objects)
{
    ReportBand b;
    b.type = type;
    switch (type) {
    case BandType::PageHeader:
        b.name = QStringLiteral("Header");
        break;
    case BandType::MasterData:
        b.name = QStringLiteral("Data");
        b.dataSet = QStringLiteral("Filas");
        break;
    case BandType::PageFooter:
        b.name = QStringLiteral("Footer");
        break;
    }
    b.height = height;
    b.objects = std::move(objects);
    return b;
}

ReportTemplate letterTemplate(const QString &name, std::vector<ReportBand> bands)
{
    ReportTemplate t;
    t.name = name;
    ReportPage page;
    page.name = QStringLiteral("Page1");
    page.setPaperSizeCode(1);
    page.bands = std::move(bands);
    t.pages.push_back(std::move(page));
    return t;
}

FontSpec font(double pointSize, bool bold)
{
    FontSpec f;
    f.pointSize = pointSize;
    f.bold = bold;
    return f;
}

ReportObject picture(const QString &name, const QRectF &geometry, const QString &dataSet,
                     const QString &field)
{
    ReportObject p;
    p.kind = ObjectKind::Picture;
    p.name = name;
    p.geometry = geometry;
    p.dataSet = dataSet;
    p.dataField = field;
    return p;
}

// Numbers start at 1: the pattern "Fila %1" with n = 2 gives "Fila 1" and "Fila 2" in field V. An
// n of zero or less gives no rows.
QList<QVariantMap> numberedRows(const QString &pattern, int n)
{
    QList<QVariantMap> rows;
    for (int i = 1; i <= n; ++i)
        rows.append({{QStringLiteral("V"), pattern.arg(i)}});
    return rows;
}

QByteArray encoded(const QImage &image, const char *format)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    // The buffer writes straight into bytes and has to be open before the image is saved to it.
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format);
    return bytes;
}

// The table holds plain pointers, so the bindings must outlive it. If two share a name, the later
// one replaces the earlier.
QHash<QString, DataBinding *> bindingsOf(std::initializer_list<DataBinding *> all)
{
    QHash<QString, DataBinding *> bindings;
    for (DataBinding *b : all)
        bindings.insert(b->userName(), b);
    return bindings;
}

} // namespace reporttest

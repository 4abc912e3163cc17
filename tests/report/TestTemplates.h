#pragma once

// The pieces the report tests build their templates from: one Letter page with a header, a data
// band per record of "Filas" and a footer, as the suite's reports lay out; rows and pictures to
// bind to them.
#include <report/DataBinding.h>
#include <report/ReportTemplate.h>

#include <QByteArray>
#include <QHash>
#include <QImage>
#include <QList>
#include <QVariantMap>

#include <initializer_list>
#include <vector>

namespace reporttest {

// A band named as the tests find it again (Header, Data, Footer); a data band walks "Filas".
report::ReportBand band(report::BandType type, double height,
                        std::vector<report::ReportObject> objects);
// A template of one Letter page, "Page1", holding the bands in order.
report::ReportTemplate letterTemplate(const QString &name, std::vector<report::ReportBand> bands);

report::FontSpec font(double pointSize, bool bold = false);
// A picture read from a blob field, the company's logo by default.
report::ReportObject picture(const QString &name, const QRectF &geometry,
                             const QString &dataSet = QStringLiteral("Empresa"),
                             const QString &field = QStringLiteral("BMP"));

// n rows of the one field V: pattern with 1, 2, ... n.
QList<QVariantMap> numberedRows(const QString &pattern, int n);
// The image as the bytes of a file of that format, as a blob field holds it.
QByteArray encoded(const QImage &image, const char *format);
// The bindings by their user names, as the preparer takes them.
QHash<QString, report::DataBinding *> bindingsOf(std::initializer_list<report::DataBinding *> all);

} // namespace reporttest

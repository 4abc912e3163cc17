/*
 * Builds memo and line objects from a default ReportObject, setting only what the caller passes;
 * gaps, colours, line width and the rest keep the struct's defaults.
 */
#include "ReportObject.h"

namespace report {

ReportObject ReportObject::memo(const QString &name, const QRectF &geometry, const QString &text,
                                const FontSpec &font)
{
    ReportObject o;
    o.kind = ObjectKind::Memo;
    o.name = name;
    o.geometry = geometry;
    o.text = text;
    o.font = font;
    return o;
}

ReportObject ReportObject::line(const QString &name, const QRectF &geometry)
{
    ReportObject o;
    o.kind = ObjectKind::Line;
    o.name = name;
    o.geometry = geometry;
    return o;
}

} // namespace report

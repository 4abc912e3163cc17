#pragma once

#include "ReportTypes.h"

#include <QRectF>
#include <QString>

namespace report {

// One object of a band: a text memo, a system text (page number, date, time), a picture read from
// a blob field, or a line. Geometry is in millimetres from the top-left corner of the band; a
// horizontal line has height 0, a vertical one width 0.
struct ReportObject
{
    ObjectKind kind = ObjectKind::Memo;
    QString name;
    QRectF geometry;

    // Memo and system text. The text holds the expressions in square brackets.
    QString text;
    FontSpec font;
    HAlign hAlign = HAlign::Left;
    VAlign vAlign = VAlign::Top;
    bool wordWrap = true;
    double gapX = pxToMm(2);
    double gapY = pxToMm(1);
    double lineSpacing = pxToMm(2);
    StretchMode stretchMode = StretchMode::None;
    ShiftMode shiftMode = ShiftMode::Never;
    Frame frame;
    QColor fill; // invalid: no fill

    // Picture: the binding's user name and the blob field.
    QString dataSet;
    QString dataField;
    bool center = true;
    bool keepAspectRatio = true;
    bool stretched = true;
    bool highQuality = false;
    bool transparent = false;

    // Line.
    QColor lineColor = Qt::black;
    double lineWidth = pxToMm(1);

    bool operator==(const ReportObject &) const = default;

    static ReportObject memo(const QString &name, const QRectF &geometry, const QString &text,
                             const FontSpec &font = {});
    static ReportObject line(const QString &name, const QRectF &geometry);
};

} // namespace report

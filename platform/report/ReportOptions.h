#pragma once

#include "ReportTypes.h"

#include <QMarginsF>
#include <QString>

namespace report {

// What the preview window offers.
struct PreviewOptions
{
    enum Button : unsigned {
        Print = 1 << 0,
        Open = 1 << 1,
        Save = 1 << 2,
        Export = 1 << 3,
        Zoom = 1 << 4,
        Find = 1 << 5,
        Outline = 1 << 6, // the engine makes no outline: the button is never shown
        PageSetup = 1 << 7,
        Tools = 1 << 8, // no meaning here: nothing to offer beyond the other buttons
        Edit = 1 << 9,
        Navigator = 1 << 10,
        QuickExport = 1 << 11,
        All = (1 << 12) - 1,
    };
    unsigned buttons = All;
    double zoom = 1.0; // 1.0 = 100 %
    bool modal = true;
};

// What a page or an object made in the designer starts with.
struct DesignerDefaults
{
    int paperSizeCode = 9; // A4
    bool landscape = false;
    QMarginsF margins {10, 10, 10, 10};
    FontSpec font; // Arial 10 pt regular
    bool memoParentFont = false;
    QString scriptLanguage = QStringLiteral("PascalScript");
    QString templateExtension = QStringLiteral("fr3");
    bool restricted = false; // nothing is locked against editing
    bool rightToLeft = false;
};

} // namespace report

#pragma once

#include "ReportBand.h"

#include <QMarginsF>
#include <QSizeF>
#include <QString>

#include <vector>

namespace report {

// A page of the template: its paper (the size as printed, so width and height already follow the
// orientation), margins and bands.
struct ReportPage
{
    QString name;
    int paperSizeCode = 9;       // the platform's paper codes: 1 Letter, 9 A4, 256 custom
    QSizeF paperSize {210, 297}; // mm, portrait width x height
    bool landscape = false;
    QMarginsF margins {10, 10, 10, 10};
    std::vector<ReportBand> bands;

    bool operator==(const ReportPage &) const = default;

    // The paper as printed, after the orientation.
    QSizeF printedSize() const;
    double bandWidth() const { return printedSize().width() - margins.left() - margins.right(); }

    // Sets the paper from a platform paper code; unknown codes keep the current size.
    void setPaperSizeCode(int code);
    static QSizeF sizeOfPaperCode(int code); // empty for an unknown code

    ReportBand *findBand(const QString &bandName);
    const ReportBand *findBand(const QString &bandName) const;
    const ReportBand *bandOfType(BandType type) const;
};

} // namespace report

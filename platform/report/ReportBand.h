#pragma once

#include "ReportObject.h"

#include <QString>

#include <vector>

namespace report {

// A band of a page: the page header on top of every page, a master data band printed once per
// record of its binding, the page footer at the bottom of every page.
struct ReportBand
{
    BandType type = BandType::MasterData;
    QString name;
    double height = 0;       // mm
    bool canStretch = false; // grows to hold objects that stretched or shifted
    QString dataSet;         // master data: the binding's user name
    int rowCount = 0;        // master data without a binding: prints this many times
    std::vector<ReportObject> objects;

    bool operator==(const ReportBand &) const = default;

    ReportObject *findObject(const QString &objectName);
    const ReportObject *findObject(const QString &objectName) const;
};

} // namespace report

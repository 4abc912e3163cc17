#pragma once

#include "ReportPage.h"
#include "ReportVariables.h"

#include <QString>
#include <QStringList>

#include <vector>

namespace report {

// The template of a report: its pages with their bands and objects, and its variables. A plain
// value: the designer edits it in place, a copy is a snapshot.
struct ReportTemplate
{
    QString name;
    QString scriptLanguage = QStringLiteral("PascalScript");
    QStringList scriptText;
    ReportVariables variables;
    std::vector<ReportPage> pages;

    bool operator==(const ReportTemplate &) const = default;

    ReportPage *findPage(const QString &pageName);
    // Finds an object by name on any page and band; nullptr when there is none.
    ReportObject *findObject(const QString &objectName);
    const ReportObject *findObject(const QString &objectName) const;
};

} // namespace report

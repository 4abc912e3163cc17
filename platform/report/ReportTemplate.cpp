/*
 * Looks up pages and objects by name, the first match in page and band order winning; findPage's
 * result points into pages, so adding or removing pages can invalidate it.
 */
#include "ReportTemplate.h"

namespace report {

ReportPage *ReportTemplate::findPage(const QString &pageName)
{
    for (auto &p : pages)
        if (p.name == pageName)
            return &p;
    return nullptr;
}

ReportObject *ReportTemplate::findObject(const QString &objectName)
{
    for (auto &p : pages)
        for (auto &b : p.bands)
            if (ReportObject *o = b.findObject(objectName))
                return o;
    return nullptr;
}

const ReportObject *ReportTemplate::findObject(const QString &objectName) const
{
    return const_cast<ReportTemplate *>(this)->findObject(objectName);
}

} // namespace report

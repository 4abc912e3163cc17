/*
 * Finds a band's object by exact name, the first match winning; the const overload borrows the
 * other through const_cast and modifies nothing.
 */
#include "ReportBand.h"

namespace report {

ReportObject *ReportBand::findObject(const QString &objectName)
{
    for (auto &o : objects)
        if (o.name == objectName)
            return &o;
    return nullptr;
}

const ReportObject *ReportBand::findObject(const QString &objectName) const
{
    return const_cast<ReportBand *>(this)->findObject(objectName);
}

} // namespace report

/*
 * Answers questions about a template page's paper and finds its bands by name or type, the first
 * match winning.
 */
#include "ReportPage.h"

namespace report {

QSizeF ReportPage::printedSize() const
{
    return landscape ? paperSize.transposed() : paperSize;
}

QSizeF ReportPage::sizeOfPaperCode(int code)
{
    switch (code) {
    case 1:
        return {215.9, 279.4}; // Letter
    case 5:
        return {215.9, 355.6}; // Legal
    case 8:
        return {297, 420}; // A3
    case 9:
        return {210, 297}; // A4
    case 11:
        return {148, 210}; // A5
    default:
        return {};
    }
}

void ReportPage::setPaperSizeCode(int code)
{
    const QSizeF size = sizeOfPaperCode(code);
    // An unknown code is stored as 256, the custom paper, and paperSize stays: after A4, code 77
    // gives 256 with 210 x 297 mm.
    paperSizeCode = size.isEmpty() ? 256 : code;
    if (!size.isEmpty())
        paperSize = size;
}

ReportBand *ReportPage::findBand(const QString &bandName)
{
    for (auto &b : bands)
        if (b.name == bandName)
            return &b;
    return nullptr;
}

const ReportBand *ReportPage::findBand(const QString &bandName) const
{
    return const_cast<ReportPage *>(this)->findBand(bandName);
}

// Of several bands of one type only the first is returned, so startPage() prints one header and
// one footer.
const ReportBand *ReportPage::bandOfType(BandType type) const
{
    for (const auto &b : bands)
        if (b.type == type)
            return &b;
    return nullptr;
}

} // namespace report

#pragma once

#include "PdfExportSettings.h"

#include <QByteArray>
#include <QString>

#include <functional>

namespace report {

class PreparedReport;

// Writes a prepared report as PDF with the fonts embedded from their files: the engine's own writer
// (PdfDocument), or Qt's for a report only Qt can show, which qpdf then completes; qpdf encrypts a
// document that refuses a permission.
class PdfExport
{
public:
    // Called after every page; returning false cancels the export (rtl::Abort).
    using Progress = std::function<bool(int done, int total)>;

    static QByteArray toBytes(const PreparedReport &report, const PdfExportSettings &settings,
                              const Progress &progress = {});
    // Replaces the file atomically: a failed export leaves an existing file as it was.
    static void toFile(const PreparedReport &report, const QString &path,
                       const PdfExportSettings &settings, const Progress &progress = {});
};

} // namespace report

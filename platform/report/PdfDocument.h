#pragma once

#include "PdfExport.h"

class QIODevice;
class QImage;

namespace report {

// The engine's own PDF writer: every page of the prepared report becomes a content stream of its
// primitives, made several pages at a time on the machine's cores and written in page order, so the
// file is the same however many cores made it. The faces are embedded as TrueType subsets with
// their Unicode maps, the pictures as JPEG at the asked quality. The document is complete as
// written: information, viewer preferences, no encryption.
class PdfDocument
{
public:
    // False when a face of the report is not a TrueType face or lacks a character of a text, which
    // only Qt's writer (falling back on other faces) can show; what was written is then to be
    // thrown away. Throws rtl::Abort when `progress` cancels, rtl::Error when the device fails.
    static bool write(const PreparedReport &report, const PdfExportSettings &settings,
                      const PdfExport::Progress &progress, QIODevice &out);
    // The picture as JPEG at a quality of 1 to 100; empty when it cannot be encoded.
    static QByteArray jpeg(const QImage &picture, int quality);
};

} // namespace report

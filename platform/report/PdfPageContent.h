#pragma once

#include "PreparedReport.h"

#include <QByteArray>

#include <vector>

namespace report {

class TrueTypeFace;

// The face a text of the page is shown in, as the document numbers it, and what the face lacks
// of the font asked for and the page draws itself (a slanted or thickened face).
struct PdfFace
{
    int index = 0;
    const TrueTypeFace *face = nullptr;
    bool boldSynthesized = false;
    bool italicSynthesized = false;
};

// A page's content stream, made from the page alone so that pages can be made side by side; the
// document then names the resources the page uses in the order given here.
struct PdfPageContent
{
    QByteArray stream;         // deflated
    std::vector<int> faces;    // /F0, /F1...: document face numbers
    std::vector<int> pictures; // /Im0, /Im1...: indexes into the report's pictures
    std::vector<int> alphas;   // /GS0, /GS1...: opacities 0..254 of 255
    struct Glyph
    {
        int face;
        quint16 glyph;
        char32_t character; // what the glyph stands for, for search and copy
    };
    std::vector<Glyph> glyphs; // each glyph of a face once, as the page first shows it
    bool drawable = true;      // false: a text has a character its face cannot show
};

// `faces` gives the face of every text item of the page, by the item's index (null for others).
PdfPageContent pdfPageContent(const PreparedPage &page, const std::vector<const PdfFace *> &faces,
                              int pictureCount);

} // namespace report

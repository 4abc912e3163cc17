#pragma once

#include <QString>

namespace report {

// The settings of the PDF export component. Some of them describe features this engine does not
// have; they are kept so that a component configured for them reads back the same, and are
// marked below.
struct PdfExportSettings
{
    int pictureQuality = 95;     // JPEG quality of the pictures, 1..100
    bool htmlTags = true;        // no meaning here: our memos print their text literally
    bool outline = false;        // no meaning here: the engine makes no outline
    bool background = false;     // no meaning here: pages have no background picture
    bool transparency = false;   // pictures are flattened onto white
    bool printOptimized = false; // no meaning here: the same file prints and shows
    bool pdfA = false;           // no meaning here: the file does not claim PDF/A
    bool exportDataOnly = false; // no meaning here: every band is printed

    QString title; // "" takes the report's name
    QString author;
    QString subject;
    QString creator;
    QString keywords;

    // All four allowed leave the file unencrypted (which allows everything); any refusal
    // encrypts it with an empty user password so that the reader enforces it.
    bool allowPrint = true;
    bool allowModify = true;
    bool allowCopy = true;
    bool allowAnnotate = true;

    // Viewer preferences, written explicitly into the document.
    bool hideToolbar = false;
    bool hideMenubar = false;
    bool hideWindowUI = false;
    bool fitWindow = false;
    bool centerWindow = false;
    bool printScaling = false; // false: /PrintScaling /None

    bool showProgress = true;     // a progress window while exporting (preview only)
    bool overwritePrompt = false; // ask before replacing an existing file (preview only)
    bool useFileCache = true;     // no meaning here: pages are written as they are drawn
};

} // namespace report

#pragma once

#include "ReportTypes.h"

#include <QString>

#include <vector>

namespace report {

class TextMetrics;

// Breaks a text into the lines that fit a width, at word boundaries where it can and inside a word
// that is wider than the whole line. Line breaks in the text always start a new line.
class TextLayouter
{
public:
    struct Line
    {
        QString text;
        double width = 0;           // mm
        bool endsParagraph = false; // the last line of a paragraph is never justified
    };

    static std::vector<Line> breakLines(const QString &text, const TextMetrics &metrics,
                                        double width, bool wordWrap);
};

} // namespace report

#pragma once

#include <QColor>
#include <QString>

namespace report {

// Every length of the engine is in millimetres on paper.
constexpr double kMmPerInch = 25.4;
constexpr double kPointsPerMm = 72.0 / kMmPerInch;
// The designer's grid and the fonts' nominal sizes are given in pixels at 96 per inch.
constexpr double pxToMm(double px)
{
    return px * kMmPerInch / 96.0;
}
constexpr double ptToMm(double pt)
{
    return pt * kMmPerInch / 72.0;
}

enum class HAlign { Left, Center, Right, Justify };
enum class VAlign { Top, Center, Bottom };

// MaxHeight grows the object to the bottom of its band once the band's height is known;
// ActualHeight fits it to its text.
enum class StretchMode { None, ActualHeight, MaxHeight };
// WhenOverlapped moves an object down only when an object above it grows into it; Always moves it
// by the growth of the objects above it.
enum class ShiftMode { Never, Always, WhenOverlapped };

enum class BandType { PageHeader, MasterData, PageFooter };
enum class ObjectKind { Memo, SystemText, Picture, Line };

enum FrameSide : unsigned {
    FrameNone = 0,
    FrameLeft = 1,
    FrameTop = 2,
    FrameRight = 4,
    FrameBottom = 8,
    FrameAll = 15,
};

struct Frame
{
    unsigned sides = FrameNone;
    QColor color = Qt::black;
    double width = pxToMm(1);
    bool operator==(const Frame &) const = default;
};

struct FontSpec
{
    QString family = QStringLiteral("Arial");
    double pointSize = 10;
    bool bold = false;
    bool italic = false;
    bool underline = false;
    QColor color = Qt::black; // the window-text colour of the suite's desktops
    bool operator==(const FontSpec &) const = default;
};

QString toString(HAlign value);
QString toString(VAlign value);
QString toString(StretchMode value);
QString toString(ShiftMode value);
QString toString(BandType value);
QString toString(ObjectKind value);
// The inverse of toString; throw rtl::Error for an unknown name.
HAlign hAlignFromString(const QString &text);
VAlign vAlignFromString(const QString &text);
StretchMode stretchModeFromString(const QString &text);
ShiftMode shiftModeFromString(const QString &text);
BandType bandTypeFromString(const QString &text);
ObjectKind objectKindFromString(const QString &text);

} // namespace report

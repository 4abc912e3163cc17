/*
 * Converts the report enums to the names stored in template files and back. Each enum has one
 * table that serves both directions, so the two cannot drift apart. The public functions only pick
 * the table, and nameOf and valueOf search it from the top. Renaming an entry makes templates
 * saved with the old name unreadable.
 */
#include "ReportTypes.h"

#include <rtl/Exceptions.h>

#include <array>
#include <utility>

namespace report {
namespace {

// A value without a row in the table gives a null string, which valueOf would then refuse on
// reading, so a new enumerator needs its row here too.
template<class E, std::size_t N>
QString nameOf(const std::array<std::pair<E, const char *>, N> &table, E value)
{
    for (const auto &[e, name] : table)
        if (e == value)
            return QString::fromLatin1(name);
    return {};
}

// The match is exact and case-sensitive: "left" is found, "Left" throws.
template<class E, std::size_t N>
E valueOf(const std::array<std::pair<E, const char *>, N> &table, const QString &text,
          const char *what)
{
    for (const auto &[e, name] : table)
        if (text == QLatin1String(name))
            return e;
    // Both arguments go into one arg call, so a "%2" inside the offending text is kept as it is
    // and not replaced.
    throw rtl::Error(QStringLiteral("Valor '%1' no válido para %2").arg(text, QLatin1String(what)));
}

// The size must equal the number of rows: a spare slot would hold a null name, and an empty text
// would match it.
constexpr std::array<std::pair<HAlign, const char *>, 4> kHAlign {{{HAlign::Left, "left"},
                                                                   {HAlign::Center, "center"},
                                                                   {HAlign::Right, "right"},
                                                                   {HAlign::Justify, "justify"}}};
constexpr std::array<std::pair<VAlign, const char *>, 3> kVAlign {
    {{VAlign::Top, "top"}, {VAlign::Center, "center"}, {VAlign::Bottom, "bottom"}}};
constexpr std::array<std::pair<StretchMode, const char *>, 3> kStretch {
    {{StretchMode::None, "none"},
     {StretchMode::ActualHeight, "actualHeight"},
     {StretchMode::MaxHeight, "maxHeight"}}};
constexpr std::array<std::pair<ShiftMode, const char *>, 3> kShift {
    {{ShiftMode::Never, "never"},
     {ShiftMode::Always, "always"},
     {ShiftMode::WhenOverlapped, "whenOverlapped"}}};
constexpr std::array<std::pair<BandType, const char *>, 3> kBand {
    {{BandType::PageHeader, "pageHeader"},
     {BandType::MasterData, "masterData"},
     {BandType::PageFooter, "pageFooter"}}};
constexpr std::array<std::pair<ObjectKind, const char *>, 4> kKind {
    {{ObjectKind::Memo, "memo"},
     {ObjectKind::SystemText, "systemText"},
     {ObjectKind::Picture, "picture"},
     {ObjectKind::Line, "line"}}};

} // namespace

QString toString(HAlign value)
{
    return nameOf(kHAlign, value);
}
QString toString(VAlign value)
{
    return nameOf(kVAlign, value);
}
QString toString(StretchMode value)
{
    return nameOf(kStretch, value);
}
QString toString(ShiftMode value)
{
    return nameOf(kShift, value);
}
QString toString(BandType value)
{
    return nameOf(kBand, value);
}
QString toString(ObjectKind value)
{
    return nameOf(kKind, value);
}
HAlign hAlignFromString(const QString &t)
{
    // The last argument ends the error message: "Valor 'x' no válido para la alineación
    // horizontal".
    return valueOf(kHAlign, t, "la alineación horizontal");
}
VAlign vAlignFromString(const QString &t)
{
    return valueOf(kVAlign, t, "la alineación vertical");
}
StretchMode stretchModeFromString(const QString &t)
{
    return valueOf(kStretch, t, "el estiramiento");
}
ShiftMode shiftModeFromString(const QString &t)
{
    return valueOf(kShift, t, "el desplazamiento");
}
BandType bandTypeFromString(const QString &t)
{
    return valueOf(kBand, t, "el tipo de banda");
}
ObjectKind objectKindFromString(const QString &t)
{
    return valueOf(kKind, t, "el tipo de objeto");
}

} // namespace report

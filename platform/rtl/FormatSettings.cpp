/*
 * Holds the one settings object, built at the first call and shared by the whole process.
 */
#include "FormatSettings.h"

namespace rtl {

FormatSettings &FormatSettings::instance()
{
    static FormatSettings settings;
    return settings;
}

} // namespace rtl

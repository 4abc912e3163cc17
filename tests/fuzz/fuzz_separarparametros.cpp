// The host's parameter string, as any sequence of UTF-16 code units.
#include <ZUvOzuri/SepararParametros.h>

#include <suite/context/Ugnnorma.h>

#include <rtl/StringList.h>
#include <rtl/Strings.h>

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace {
bool startsWithAnd(const QString &s)
{
    return rtl::upperCaseAscii(s.left(3)) == QLatin1String("AND");
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    QString text(qsizetype(size / 2), Qt::Uninitialized);
    std::memcpy(text.data(), data, (size / 2) * 2);
    const QString input = text;

    SepararParametros(text);

    const rtl::StringList *list = Ugnnorma::gSlParams;
    if (!list)
        __builtin_trap();
    qsizetype total = text.size();
    for (const QString &entry : list->lines()) {
        // Every AND entry left the list; every entry is trimmed and taken from the input.
        if (startsWithAnd(entry) || rtl::trim(entry) != entry)
            __builtin_trap();
        if (!entry.isEmpty() && !input.contains(entry))
            __builtin_trap();
        total += entry.size();
    }
    if (total > input.size())
        __builtin_trap();
    // The text is the first AND entry, or empty (a blank input is left as it came).
    if (!text.isEmpty() && !startsWithAnd(text) && rtl::trim(input).size() != 0)
        __builtin_trap();
    Ugnnorma::setParams(nullptr);
    return 0;
}

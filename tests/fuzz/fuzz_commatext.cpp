// Comma text as a server answer may carry it: any UTF-16 code units.
#include <rtl/StringList.h>

#include <cstddef>
#include <cstdint>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    QString text(qsizetype(size / 2), Qt::Uninitialized);
    std::memcpy(text.data(), data, (size / 2) * 2);

    rtl::StringList list;
    list.setCommaText(text);
    // What the getter writes, the setter reads back as the same items.
    rtl::StringList back;
    back.setCommaText(list.commaText());
    if (!(back == list))
        __builtin_trap();
    return 0;
}

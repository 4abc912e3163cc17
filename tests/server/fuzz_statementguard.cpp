// libFuzzer target: the statement check of the ad-hoc provider takes any text from a client.
// It may refuse, never crash, hang or read out of bounds.
#include "Errors.h"
#include "db/Schema.h"
#include "db/StatementGuard.h"

#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    try {
        srv::checkReadOnlySelect(std::string(reinterpret_cast<const char *>(data), size),
                                 srv::schema::moduleTables());
    } catch (const srv::RequestError &) {
    }
    return 0;
}

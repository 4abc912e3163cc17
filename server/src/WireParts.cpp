#include "WireParts.h"

#include "PartPool.h"

#include <google/protobuf/io/coded_stream.h>
#include <google/protobuf/io/zero_copy_stream_impl_lite.h>
#include <sodium.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <vector>

namespace srv::wire {
namespace pb = dazarova::v1;
namespace {

// Below these, one thread is quicker than sharing the work.
constexpr size_t kSideBySideCells = 400000;
constexpr size_t kChunkBytes = 256 * 1024;
constexpr size_t kChunkedFrom = 4 * kChunkBytes;
// Threads of the shared pool that one answer may ask for, beside its own.
constexpr size_t kHelpers = 3;

void sideBySide(size_t n, const std::function<void(size_t)> &work)
{
    PartPool::shared().run(n, kHelpers, work);
}

// Writes a message whose size is cached (ByteSizeLong) into out, deterministically.
template<class Message>
void writeAt(const Message &message, char *out, size_t size)
{
    google::protobuf::io::ArrayOutputStream raw(out, int(size));
    google::protobuf::io::CodedOutputStream stream(&raw);
    stream.SetSerializationDeterministic(true);
    message.SerializeWithCachedSizes(&stream);
}

template<class Message>
std::string encodedAtOnce(const Message &message)
{
    const size_t size = message.ByteSizeLong();
    std::string out(size, '\0');
    writeAt(message, out.data(), size);
    return out;
}

size_t varintSize(std::uint64_t v)
{
    size_t n = 1;
    for (; v >= 0x80; v >>= 7)
        ++n;
    return n;
}

char *writeVarint(char *out, std::uint64_t v)
{
    for (; v >= 0x80; v >>= 7)
        *out++ = char(std::uint8_t(v) | 0x80);
    *out++ = char(v);
    return out;
}

} // namespace

std::string encoded(const pb::DataPacket &packet)
{
    const size_t cells = size_t(std::max(0, packet.row_count())) * size_t(packet.columns_size());
    if (cells < kSideBySideCells || packet.columns_size() < 2 || packet.rows_size() > 0
        || !packet.GetReflection()->GetUnknownFields(packet).empty())
        return encodedAtOnce(packet);
    // Fields first, then the columns, then the row count: the order of their field numbers.
    pb::DataPacket head;
    *head.mutable_fields() = packet.fields();
    pb::DataPacket tail;
    tail.set_row_count(packet.row_count());
    const size_t headSize = head.ByteSizeLong(), tailSize = tail.ByteSizeLong();
    const size_t n = size_t(packet.columns_size());
    std::vector<size_t> sizes(n), at(n);
    sideBySide(n, [&](size_t c) { sizes[c] = packet.columns(int(c)).ByteSizeLong(); });
    size_t total = headSize;
    for (size_t c = 0; c < n; ++c) {
        at[c] = total;
        total += 1 + varintSize(sizes[c]) + sizes[c];
    }
    std::string out(total + tailSize, '\0');
    writeAt(head, out.data(), headSize);
    constexpr std::uint8_t kColumnKey = (pb::DataPacket::kColumnsFieldNumber << 3) | 2;
    sideBySide(n, [&](size_t c) {
        char *p = out.data() + at[c];
        *p++ = char(kColumnKey);
        p = writeVarint(p, sizes[c]);
        writeAt(packet.columns(int(c)), p, sizes[c]);
    });
    writeAt(tail, out.data() + total, tailSize);
    return out;
}

std::string tagOf(const std::string &wire)
{
    unsigned char tag[16];
    const auto *bytes = reinterpret_cast<const unsigned char *>(wire.data());
    if (wire.size() < kChunkedFrom) {
        crypto_generichash(tag, sizeof tag, bytes, wire.size(), nullptr, 0);
        return std::string(reinterpret_cast<const char *>(tag), sizeof tag);
    }
    const size_t chunks = (wire.size() + kChunkBytes - 1) / kChunkBytes;
    constexpr size_t kDigest = 32;
    // A leading zero byte, which no packet's encoding starts with, then the length: what is
    // hashed here is never the encoding of another answer.
    std::vector<unsigned char> digests(9 + chunks * kDigest);
    std::uint64_t length = wire.size();
    for (size_t i = 0; i < 8; ++i)
        digests[1 + i] = (unsigned char)(length >> (8 * i));
    sideBySide(chunks, [&](size_t i) {
        const size_t at = i * kChunkBytes;
        crypto_generichash(&digests[9 + i * kDigest], kDigest, bytes + at,
                           std::min(kChunkBytes, wire.size() - at), nullptr, 0);
    });
    crypto_generichash(tag, sizeof tag, digests.data(), digests.size(), nullptr, 0);
    return std::string(reinterpret_cast<const char *>(tag), sizeof tag);
}

} // namespace srv::wire

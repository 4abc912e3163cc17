#include "PngWriter.h"

#include <array>
#include <cmath>

namespace srv::png {
namespace {

std::uint32_t crc32(const std::string &data, size_t from)
{
    static const auto table = [] {
        std::array<std::uint32_t, 256> t {};
        for (std::uint32_t n = 0; n < 256; ++n) {
            std::uint32_t c = n;
            for (int k = 0; k < 8; ++k)
                c = (c & 1) ? 0xedb88320u ^ (c >> 1) : c >> 1;
            t[n] = c;
        }
        return t;
    }();
    std::uint32_t c = 0xffffffffu;
    for (size_t i = from; i < data.size(); ++i)
        c = table[(c ^ std::uint8_t(data[i])) & 0xff] ^ (c >> 8);
    return c ^ 0xffffffffu;
}

void put32(std::string &s, std::uint32_t v)
{
    s += char(v >> 24);
    s += char(v >> 16);
    s += char(v >> 8);
    s += char(v);
}

void chunk(std::string &out, const char *type, const std::string &data)
{
    put32(out, std::uint32_t(data.size()));
    const size_t start = out.size();
    out += type;
    out += data;
    put32(out, crc32(out, start));
}

} // namespace

std::string encodeRgb(int width, int height, const std::vector<std::uint8_t> &rgb)
{
    std::string raw;
    raw.reserve(size_t(height) * (size_t(width) * 3 + 1));
    for (int y = 0; y < height; ++y) {
        raw += '\0'; // filter: none
        raw.append(reinterpret_cast<const char *>(rgb.data()) + size_t(y) * size_t(width) * 3,
                   size_t(width) * 3);
    }
    std::string z;
    z += char(0x78);
    z += char(0x01);
    size_t pos = 0;
    do {
        const size_t len = std::min<size_t>(65535, raw.size() - pos);
        const bool last = pos + len == raw.size();
        z += char(last ? 1 : 0);
        z += char(len & 0xff);
        z += char(len >> 8);
        z += char(~len & 0xff);
        z += char((~len >> 8) & 0xff);
        z.append(raw, pos, len);
        pos += len;
    } while (pos < raw.size());
    std::uint32_t a = 1, b = 0;
    for (unsigned char c : raw) {
        a = (a + c) % 65521;
        b = (b + a) % 65521;
    }
    put32(z, (b << 16) | a);

    std::string out = "\x89PNG\r\n\x1a\n";
    std::string ihdr;
    put32(ihdr, std::uint32_t(width));
    put32(ihdr, std::uint32_t(height));
    ihdr += char(8); // bit depth
    ihdr += char(2); // colour type RGB
    ihdr += char(0);
    ihdr += char(0);
    ihdr += char(0);
    chunk(out, "IHDR", ihdr);
    chunk(out, "IDAT", z);
    chunk(out, "IEND", {});
    return out;
}

std::string demoLogo(std::uint8_t r, std::uint8_t g, std::uint8_t b, int variant)
{
    const int w = 160, h = 64;
    std::vector<std::uint8_t> px(size_t(w * h * 3), 255);
    auto set = [&](int x, int y, std::uint8_t cr, std::uint8_t cg, std::uint8_t cb) {
        if (x < 0 || y < 0 || x >= w || y >= h)
            return;
        auto *p = &px[(size_t(y) * size_t(w) + size_t(x)) * 3];
        p[0] = cr;
        p[1] = cg;
        p[2] = cb;
    };
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            // a soft vertical gradient behind a circle and three bars
            const double t = double(y) / h;
            set(x, y, std::uint8_t(255 - (255 - r) * t * 0.25),
                std::uint8_t(255 - (255 - g) * t * 0.25), std::uint8_t(255 - (255 - b) * t * 0.25));
            const double dx = x - 32, dy = y - 32;
            const double d = std::sqrt(dx * dx + dy * dy);
            if (d < 26)
                set(x, y, r, g, b);
            if (d < 14 && variant % 2 == 0)
                set(x, y, 255, 255, 255);
            if (variant % 2 == 1 && std::abs(dx) < 16 && std::abs(dy) < 5)
                set(x, y, 255, 255, 255);
        }
    for (int i = 0; i < 3; ++i)
        for (int y = 14 + i * 14; y < 22 + i * 14; ++y)
            for (int x = 66; x < 66 + 80 - i * 18; ++x)
                set(x, y, std::uint8_t(r * 0.8), std::uint8_t(g * 0.8), std::uint8_t(b * 0.8));
    return encodeRgb(w, h, px);
}

} // namespace srv::png

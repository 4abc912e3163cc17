#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace srv::png {

// Encodes 8-bit RGB pixels (row by row, 3 bytes a pixel) as a PNG file. The image data goes in
// uncompressed deflate blocks: small pictures need no compression library.
std::string encodeRgb(int width, int height, const std::vector<std::uint8_t> &rgb);

// The company logo of the demo data: a badge in the company's colours with a stylised mark.
std::string demoLogo(std::uint8_t r, std::uint8_t g, std::uint8_t b, int variant);

} // namespace srv::png

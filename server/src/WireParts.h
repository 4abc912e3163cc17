#pragma once

#include "dazarova.pb.h"

#include <string>

namespace srv::wire {

// A packet's deterministic encoding. A large columnar packet has its columns encoded side by side
// and put together in field order: the very bytes its encoding in one go would give.
std::string encoded(const dazarova::v1::DataPacket &packet);

// A 128-bit BLAKE2b tag of an encoding. A large encoding is hashed in fixed chunks side by side,
// and the tag hashes their 256-bit digests with its length: as collision-resistant as one hash.
std::string tagOf(const std::string &wire);

} // namespace srv::wire

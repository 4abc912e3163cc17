#pragma once

#include <string>

namespace srv::log {

enum class Format { Text, Json };

// Installs the server's one logger: every event one line on stderr, time in UTC with its offset;
// gRPC's own messages go through it too. Call once, before anything logs.
void setup(Format format, const std::string &level);
Format formatFromName(const std::string &name); // "text" or "json"; throws on anything else

// The client of a call as the log shows it ("127.0.0.1:51234", "[::1]:51234").
std::string clientAddress(const std::string &grpcPeer);

} // namespace srv::log

#pragma once

#include <string>

namespace srv::log {

enum class Format { Text, Json };

// Installs the server's one logger: every event one line on stderr, or appended to the file when
// one is named, time in UTC with its offset; gRPC's own messages go through it too. Call before
// anything logs; throws when the file cannot be opened.
void setup(Format format, const std::string &level, const std::string &file = {});
// After a rotation moved the log file away: opens the file by its name again. When that fails the
// old file is kept and the failure logged there. Returns whether the file was opened.
bool reopen();
Format formatFromName(const std::string &name); // "text" or "json"; throws on anything else

// The client of a call as the log shows it ("127.0.0.1:51234", "[::1]:51234").
std::string clientAddress(const std::string &grpcPeer);

} // namespace srv::log

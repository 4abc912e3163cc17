#pragma once

#include <string>

namespace srv {

// A new password for the admin commands: typed twice on the terminal without echo, or, when stdin
// is not a terminal, its first line. Never an argument: the command line is visible to every user
// of the machine. Throws std::runtime_error on an empty or mismatched password.
std::string readNewPassword(const std::string &user);

} // namespace srv

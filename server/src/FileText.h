#pragma once

#include <string>

namespace srv {

// The whole content of a file; throws std::runtime_error naming the file when it cannot be read.
std::string readFileText(const std::string &path);

} // namespace srv

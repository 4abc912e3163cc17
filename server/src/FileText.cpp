/*
 * Reads a whole file in binary mode, so its bytes come back unchanged, line endings included.
 */
#include "FileText.h"

#include <fstream>
#include <sstream>
#include <stdexcept>

namespace srv {

std::string readFileText(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw std::runtime_error("no se puede leer " + path);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

} // namespace srv

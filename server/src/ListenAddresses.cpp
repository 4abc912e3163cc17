/*
 * Splits the listening setting into addresses and guards the files of unix sockets: the folder is
 * checked by path, the mode is narrowed by chmod on an existing file, and PrivateFiles covers the
 * moment of creation through the umask.
 */
#include "ListenAddresses.h"

#include <sys/stat.h>

#include <filesystem>
#include <stdexcept>

namespace srv {

std::vector<std::string> listenAddresses(const std::string &setting)
{
    std::vector<std::string> out;
    size_t from = 0;
    // Blank pieces are dropped: "a:1, ,b:2" gives "a:1" and "b:2". After the last piece from is
    // size + 1, which ends the loop.
    while (from <= setting.size()) {
        size_t to = setting.find(',', from);
        if (to == std::string::npos)
            to = setting.size();
        std::string a = setting.substr(from, to - from);
        const auto first = a.find_first_not_of(" \t");
        const auto last = a.find_last_not_of(" \t");
        if (first != std::string::npos)
            out.push_back(a.substr(first, last - first + 1));
        from = to + 1;
    }
    return out;
}

std::string unixSocketPath(const std::string &address)
{
    return address.rfind("unix:", 0) == 0 ? address.substr(5) : std::string();
}

void checkUnixSocketFolder(const std::string &socketPath)
{
    if (socketPath.empty() || socketPath.front() != '/')
        throw std::runtime_error("la ruta del socket debe ser absoluta: " + socketPath);
    const std::string folder = std::filesystem::path(socketPath).parent_path().string();
    struct stat st
    {
    };
    if (::stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
        throw std::runtime_error("no existe la carpeta del socket: " + folder);
    // Mode 0777 is refused, 1777 passes: with the sticky bit, other users cannot rename or remove
    // a file they do not own.
    if ((st.st_mode & S_IWOTH) && !(st.st_mode & S_ISVTX))
        throw std::runtime_error("otros usuarios pueden escribir en la carpeta del socket: "
                                 + folder);
}

void makeSocketPrivate(const std::string &socketPath)
{
    if (::chmod(socketPath.c_str(), 0600) != 0)
        throw std::runtime_error("no se pudo restringir el socket " + socketPath);
}

// The umask belongs to the whole process, so other threads' new files are affected too until the
// destructor restores it.
PrivateFiles::PrivateFiles()
    : m_old(::umask(077))
{
}

PrivateFiles::~PrivateFiles()
{
    ::umask(mode_t(m_old));
}

} // namespace srv

#pragma once

#include <string>
#include <vector>

namespace srv {

// The addresses of the setting "listen": host:port or unix:PATH, several separated by commas.
std::vector<std::string> listenAddresses(const std::string &setting);

// The socket file of a unix: address, empty for host:port.
std::string unixSocketPath(const std::string &address);

// Whoever may connect to the socket may try logins: the file is made for the server's user only
// (0600), and its folder may not be one where others could swap it. Throws std::runtime_error
// when the folder is writable by others without the sticky bit.
void checkUnixSocketFolder(const std::string &socketPath);

// Read and write for the server's user only (a socket needs no execute right).
void makeSocketPrivate(const std::string &socketPath);

// While one lives, files are created without any access for group and others.
class PrivateFiles
{
public:
    PrivateFiles();
    ~PrivateFiles();
    PrivateFiles(const PrivateFiles &) = delete;
    PrivateFiles &operator=(const PrivateFiles &) = delete;

private:
    unsigned m_old;
};

} // namespace srv

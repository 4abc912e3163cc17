#include "PasswordInput.h"

#include <termios.h>
#include <unistd.h>

#include <iostream>
#include <stdexcept>

namespace srv {
namespace {

std::string readLine(std::istream &in)
{
    std::string line;
    if (!std::getline(in, line))
        return {};
    if (!line.empty() && line.back() == '\r')
        line.pop_back();
    return line;
}

std::string readHidden(const std::string &prompt)
{
    std::cerr << prompt << std::flush;
    termios old {};
    const bool tty = tcgetattr(STDIN_FILENO, &old) == 0;
    if (tty) {
        termios quiet = old;
        quiet.c_lflag &= ~tcflag_t(ECHO);
        tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet);
    }
    std::string line = readLine(std::cin);
    if (tty) {
        tcsetattr(STDIN_FILENO, TCSAFLUSH, &old);
        std::cerr << '\n';
    }
    return line;
}

} // namespace

std::string readNewPassword(const std::string &user)
{
    std::string password;
    if (isatty(STDIN_FILENO)) {
        password = readHidden("Contraseña nueva de " + user + ": ");
        if (readHidden("Repita la contraseña: ") != password)
            throw std::runtime_error("las contraseñas no coinciden");
    } else {
        password = readLine(std::cin);
    }
    if (password.empty())
        throw std::runtime_error("la contraseña no puede estar vacía");
    return password;
}

} // namespace srv

#pragma once

#include <QString>

#include <exception>
#include <string>

namespace rtl {

// The platform's general error: a message for the user, in Spanish.
class Error : public std::exception
{
public:
    explicit Error(QString message);
    const QString &message() const noexcept { return m_message; }
    const char *what() const noexcept override { return m_utf8.c_str(); }

private:
    QString m_message;
    std::string m_utf8;
};

// Ends the current event handler without any message.
class Abort : public Error
{
public:
    Abort();
};

// A text that is not what the conversion expected ("'abc' no es un valor entero válido").
class ConversionError : public Error
{
public:
    using Error::Error;
};

// A variant that cannot be converted to the type asked for.
class VariantCastError : public Error
{
public:
    using Error::Error;
};

// An error of a dataset or of a field (field not found, required field, closed dataset...).
class DatabaseError : public Error
{
public:
    using Error::Error;
};

// An error reported by the application server or by the connection to it.
class ConnectionError : public Error
{
public:
    using Error::Error;
};

} // namespace rtl

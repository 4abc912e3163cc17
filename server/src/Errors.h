#pragma once

#include <stdexcept>
#include <string>

namespace srv {

// An error answered to the client: the message is for the user (Spanish), the kind picks the
// status code. Anything else that escapes a request is an internal error.
class RequestError : public std::runtime_error
{
public:
    enum class Kind {
        InvalidArgument,
        Unauthenticated,
        PermissionDenied,
        NotFound,
        Timeout,
        Unavailable,
        ResourceExhausted,
        Internal
    };
    RequestError(Kind kind, const std::string &message)
        : std::runtime_error(message)
        , m_kind(kind)
    {
    }
    Kind kind() const { return m_kind; }

private:
    Kind m_kind;
};

// An error of the database layer. The message is the database's own (for the log); code says
// what the caller may want to tell the user.
class DbError : public std::runtime_error
{
public:
    enum class Code {
        Generic,
        UniqueViolation,
        NotNullViolation,
        Timeout,
        Busy,
        Denied,
        Connection,
        TooLarge,     // more rows than allowed
        TooManyBytes, // an answer or one value larger than allowed
        OutOfMemory,  // the statement needed more memory than the server allows
        GaveWay       // stopped at its give-way time, unfinished, for a worker to run it again
    };
    DbError(Code code, const std::string &message)
        : std::runtime_error(message)
        , m_code(code)
    {
    }
    Code code() const { return m_code; }

private:
    Code m_code;
};

} // namespace srv

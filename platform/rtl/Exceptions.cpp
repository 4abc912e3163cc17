/*
 * Keeps each message both as a QString and as UTF-8 text, so that what() can return a pointer that
 * stays valid as long as the exception.
 */
#include "Exceptions.h"

namespace rtl {

// The UTF-8 copy is made from m_message because the parameter has been moved from by then;
// m_message must stay declared before m_utf8.
Error::Error(QString message)
    : m_message(std::move(message))
    , m_utf8(m_message.toStdString())
{
}

Abort::Abort()
    : Error(QStringLiteral("Operación cancelada"))
{
}

} // namespace rtl

#pragma once

#include "DataPacket.h"

#include <QVariantList>

namespace data {

// What a client dataset needs of its remote server: the providers and the late-bound methods of
// the application server. Every call is synchronous and throws rtl::ConnectionError (or another
// rtl::Error) with a message for the user when it fails.
class RemoteServer
{
public:
    virtual ~RemoteServer() = default;

    virtual DataPacket getRecords(const QString &provider, const QString &commandText,
                                  const QList<Param> &params) = 0;

    // maxErrors 0: the first refused row aborts all and nothing is written.
    virtual ApplyResult applyUpdates(const QString &provider, const Delta &delta,
                                     int maxErrors) = 0;

    // Calls a method by name with positional arguments; arguments passed by reference come back
    // written into args.
    virtual QVariant invoke(const QString &method, QVariantList &args) = 0;
};

} // namespace data

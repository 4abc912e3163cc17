#pragma once

#include "DataPacket.h"

#include <QVariantList>

namespace data {

// One read of a provider, as a dataset's open sends it.
struct Read
{
    QString provider;
    QString commandText;
    QList<Param> params;
};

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

    // Reads that the caller is about to make one after another, sent at once so that their round
    // trips overlap. A later getRecords of exactly one of them (provider, text and parameters)
    // takes its answer instead of asking again, and raises its error; dropAhead() forgets what
    // was not taken, so that no answer outlives the work it was sent for. Sending anew drops what
    // was sent before. A server that does not send ahead answers every getRecords as it comes.
    virtual void sendAhead(const QList<Read> &) { }
    virtual void dropAhead() { }
    // The reads of rows about to be calculated one after another (a screen of a grid, a window
    // of a report), sent at once. While they last, every getRecords of exactly one of them takes
    // its answer, as often as it is asked, and a calculation sends ahead only what they lack.
    // They last until dropRowsAhead(), sending anew, or anything else this connection does that
    // may change what a read answers (a write, a method, a new login, a close).
    virtual void sendRowsAhead(const QList<Read> &) { }
    virtual void dropRowsAhead() { }
};

} // namespace data

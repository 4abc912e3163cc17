#pragma once

#include <data/RemoteServer.h>

#include <ServerFixture.h>

#include <memory>
#include <string>
#include <vector>

class TQPField;

// The real server with a small table of designations, and a logged-in connection to it: what the
// lookup dialog's tests and benchmark run on.
class LookupFixture
{
public:
    struct Designation
    {
        int company;
        std::string type;
        int code;
        std::string name;
    };

    // Starts the server over a fresh database holding these designations (and one company,
    // one user); throws ServerFixture::Error when it cannot.
    // postgres: a fresh schema on $ZUV_PG_DSN instead of a SQLite file.
    explicit LookupFixture(const std::vector<Designation> &designations, bool demo = false,
                           bool postgres = false);
    ~LookupFixture();

    ServerFixture &server() { return m_server; }
    data::RemoteServer *connection() const { return m_connection.get(); }

    // The maintenance form's designation request of company 1 on this server's connection,
    // without a target dataset.
    void fillDesignationRequest(TQPField &field) const;

    // The last command text the ad-hoc provider received.
    std::string lastStatement() const;

private:
    ServerFixture m_server;
    std::unique_ptr<data::RemoteServer> m_connection;
};

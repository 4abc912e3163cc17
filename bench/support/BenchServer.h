#pragma once

#include <suite/connection/SDCOMConnection.h>

#include <ServerFixture.h>

#include <string>
#include <vector>

// What every benchmark over a real server does before it measures.
namespace bench {

// Offscreen widgets and this build's server, unless the environment names others. Call it before
// the application object exists.
void useBuildDefaults();

// Company 1 and the user BENCH, and only warnings in the server's log, as in production: a line
// per statement would be part of every figure.
ServerFixture::Options benchOptions();

// Starts the server of `options`, runs `data` on its database and logs `connection` in as the
// first user of `options` (the demo user when it loads the demo data).
void startAndLogIn(ServerFixture &fx, const ServerFixture::Options &options,
                   SDCOMConnection &connection, const std::string &data = {});

double median(std::vector<double> v);

// Tree 2 'BI' of company 1: ten children per node, level by level, until `nodes` nodes, on seven
// levels at most. Statements without a transaction around them.
std::string treeSql(int nodes);

} // namespace bench

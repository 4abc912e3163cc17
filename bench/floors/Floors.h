#pragma once

#include <string>
#include <vector>

// What a figure is measured against, measured in the same run. Every function returns the median
// of many warm calls, in microseconds, unless it says otherwise.
namespace floors {

enum class Transport { Tcp, Unix };

// One unary call of a minimal gRPC echo service served in this process (callback API, as the
// application server), payload bytes there and back.
double grpcEchoRoundTripUs(Transport transport = Transport::Tcp, std::size_t payloadBytes = 64);

// The same calls' median and mean. The mean is the floor of a sum of many calls (a report's):
// on a loaded machine the slow calls (a wake-up waiting for a processor) weigh in it.
struct RoundTrips
{
    double medianUs = 0;
    double meanUs = 0;
};
RoundTrips grpcEchoRoundTrips(Transport transport = Transport::Tcp, std::size_t payloadBytes = 64);

// A bare ping-pong over a loopback TCP connection with TCP_NODELAY.
double tcpRoundTripUs(std::size_t payloadBytes = 64);

// The statements run one after another on the SQLite file through the C API, every value of every
// row read: the in-process SQL floor. Throws when a statement fails or no row comes back.
double sqliteStatementsUs(const std::string &path, const std::vector<std::string> &statements);

// The same statements on PostgreSQL: the server's database (its DSN, schema included), logged in
// as the reader login that client statements run as, its row security showing `companies`. Each
// statement prepared once and then one round trip, every value of every row read.
double postgresStatementsUs(const std::string &dsn, const std::vector<std::string> &statements,
                            const std::vector<int> &companies);

// The in-process SQL floor of either back-end: "sqlite:PATH" or a PostgreSQL DSN, as
// ServerFixture::databaseUrl() gives it.
double sqlStatementsUs(const std::string &databaseUrl, const std::vector<std::string> &statements,
                       const std::vector<int> &companies = {1});

// The column headers of printRow.
void printHeader(const std::string &unit = "us");
// "name  figure  floor  ratio" on one line.
void printRow(const std::string &name, double figure, double floor);

} // namespace floors

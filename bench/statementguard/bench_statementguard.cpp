// bench_statementguard [--texts N]
// The check of N designation statements, each with a code not seen before, as the server meets
// them: with the statement shapes kept (the server's guard) and checked afresh. The floor is
// PostgreSQL's lexer alone over the same texts, which the kept shapes cannot do without.
#include "Floors.h"
#include "db/Schema.h"
#include "db/StatementGuard.h"

#include <pg_query.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

std::string designation(int code)
{
    return "SELECT NOM_JEDE FROM NM_JEDES WHERE COD_EMPR = " + std::to_string(1 + code % 3)
        + " AND COD_JEDE = " + std::to_string(code) + " AND TIP_JEDE = 'D'";
}

using Check = std::function<void(const std::string &)>;

double median(std::vector<double> v)
{
    std::nth_element(v.begin(), v.begin() + long(v.size() / 2), v.end());
    return v[v.size() / 2];
}

// Each way in turn over batches of 50 texts, so that all meet the same load: the median batch of
// each, in microseconds a text.
std::vector<double> mediansUs(const std::vector<std::vector<std::string>> &texts,
                              const std::vector<Check> &ways)
{
    const size_t batch = 50;
    std::vector<std::vector<double>> times(ways.size());
    for (size_t i = 0; i + batch <= texts[0].size(); i += batch)
        for (size_t w = 0; w < ways.size(); ++w) {
            const auto start = Clock::now();
            for (size_t j = i; j < i + batch; ++j)
                ways[w](texts[w][j]);
            times[w].push_back(
                std::chrono::duration<double, std::micro>(Clock::now() - start).count() / batch);
        }
    std::vector<double> out;
    for (const auto &t : times)
        out.push_back(median(t));
    return out;
}

} // namespace

int main(int argc, char **argv)
{
    int count = 20000;
    for (int i = 1; i + 1 < argc; ++i)
        if (std::strcmp(argv[i], "--texts") == 0)
            count = std::max(100, std::atoi(argv[i + 1]));
    // Three sets of codes, so that no text is checked twice.
    std::vector<std::string> kept, afresh, lexed;
    for (int i = 0; i < count; ++i) {
        kept.push_back(designation(10 + i));
        afresh.push_back(designation(10 + count + i));
        lexed.push_back(designation(10 + 2 * count + i));
    }
    const auto &tables = srv::schema::moduleTables();
    srv::StatementGuard guard;
    srv::StatementGuard fresh(0);
    size_t sink = 0;
    const std::vector<double> us =
        mediansUs({kept, afresh, lexed},
                  {[&](const std::string &s) { sink += guard.check(s, tables).read.size(); },
                   [&](const std::string &s) { sink += fresh.check(s, tables).read.size(); },
                   [&](const std::string &s) {
                       PgQueryScanResult r = pg_query_scan(s.c_str());
                       sink += r.pbuf.len;
                       pg_query_free_scan_result(r);
                   }});
    std::printf("the check of %d designation texts, each new, medians a text (%zu kept by shape)\n",
                count, size_t(guard.decidedByShape()));
    floors::printHeader();
    floors::printRow("check, shapes kept / the lexer alone", us[0], us[2]);
    floors::printRow("check afresh / the lexer alone", us[1], us[2]);
    return sink == 0;
}

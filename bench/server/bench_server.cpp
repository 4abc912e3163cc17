// Round trips, the tree statement and throughput of the application server, each against a
// baseline measured in the same run:
//   1. GetRecords of a one-row SELECT (asked again, and by a text never asked before) and
//      Invoke("BuscarFechaServidor") against a minimal gRPC echo served in this process (goal:
//      within 1.3x on SQLite), and the echo against a bare TCP round trip;
//   2. the tree statement of the display fields on a tree of 2,000 nodes, server time and end to
//      end, against the same statement in-process through the SQLite C API (goal: at most 2x);
//   3. 16 concurrent clients doing one-row SELECTs: requests per second and p99 (goal: 10,000/s);
//   4. peak memory of the server with 64 open sessions;
//   5. 64 clients x 2,000 mixed calls at the default settings (one-row GetRecords,
//      BuscarFechaServidor, ApplyUpdates of each client's own row): refused calls, p50/p99 against
//      the same 64 clients making a call that touches no database, and the server's memory;
//   6. one logged-in user's one-row GetRecords beside 32 connections that only flood wrong
//      logins: p99 against the same user unloaded (goal: within 3x).
// ZUV_BENCH_LOAD_ONLY=1 runs 5 and 6 only, ZUV_BENCH_ROUND_TRIPS_ONLY=1 runs 1 only.
// ZUV_BENCH_POSTGRES=1 serves a fresh schema on $ZUV_PG_DSN instead of a SQLite file; 1 then also
// sets the GetRecords against the echo plus one prepared round trip to the database.
// ZUV_BENCH_TRIPS and ZUV_BENCH_TREE_RUNS change the number of calls of 1 and 2 (for profiling).
#include "ProtoCodec.h"
#include "dazarova.grpc.pb.h"
#include "db/Database.h"
#include "db/StatementGuard.h"
#include "providers/Provider.h"

#include <Floors.h>
#include <ServerFixture.h>
#include <grpcpp/grpcpp.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <numeric>
#include <sstream>
#include <thread>
#include <vector>

namespace pb = dazarova::v1;
using Clock = std::chrono::steady_clock;

namespace {

// Handed to the fixture as the demo password and sent by Client at login; the two must agree or
// the constructor throws.
const std::string kPassword = "clave-bench";
// Ends inside its WHERE clause so that newText can append another AND. It reads company 1, which
// treeSql and loadRowsSql do not fill, so the row has to come from the demo data.
const std::string kOneRow =
    "SELECT NOM_JEDE FROM NM_JEDES WHERE COD_EMPR = 1 AND COD_JEDE = 25 AND TIP_JEDE = 'D'";
// Joins the two tables that treeSql fills with one row per node. It reads company 3, so the
// companies allowed in the in-process runs below must include 3.
const std::string kTree = "select a.rmt_aniv, A.RMT_ANTE, b.* from gn_anive a, gn_nivel b where "
                          "a.cod_empr = b.cod_empr and "
                          "a.cod_arbo = b.cod_arbo and a.ide_arbo = b.ide_arbo and a.cod_nive = "
                          "b.cod_nive and a.num_nive = "
                          "b.num_nive and a.cod_empr = 3 and a.cod_arbo = 1 and a.ide_arbo = 'BI'";

// Latencies in microseconds; the printing code divides by 1000 where it reports milliseconds.
struct Stats
{
    double meanUs, medianUs, p99Us;
};

// Takes the samples by value because it sorts them, which lets timeEach move its vector in. Needs
// at least one sample: the mean divides by the size and the indexes start from it. With 150
// samples the median is index 75 and p99 is index 148, since 148.5 is cut down.
Stats stats(std::vector<double> us)
{
    std::sort(us.begin(), us.end());
    const double mean = std::accumulate(us.begin(), us.end(), 0.0) / double(us.size());
    return {mean, us[us.size() / 2], us[std::min(us.size() - 1, size_t(double(us.size()) * 0.99))]};
}

template<class F>
Stats timeEach(int n, F f)
{
    // Untimed warm-up calls, a tenth of n but at most 200: 5000 gives 200, 50 gives 5, and fewer
    // than 10 gives none. Their side effects stay, so a counter inside f runs ahead of the number
    // of samples.
    for (int i = 0; i < std::min(n / 10, 200); ++i)
        f();
    std::vector<double> us;
    us.reserve(size_t(n));
    for (int i = 0; i < n; ++i) {
        // The steady clock cannot be set back during a run. It is read right around f, so storing
        // the sample is not part of the latency.
        const auto t0 = Clock::now();
        f();
        us.push_back(std::chrono::duration<double, std::micro>(Clock::now() - t0).count());
    }
    return stats(std::move(us));
}

// Builds the channel of a login flooder. gRPC normally shares one connection among channels with
// the same target and arguments; the local subchannel pool turns that off, so 32 flooders hold 32
// connections.
std::shared_ptr<grpc::Channel> channelTo(const std::string &address)
{
    grpc::ChannelArguments args;
    args.SetMaxReceiveMessageSize(256 * 1024 * 1024);
    args.SetInt("grpc.use_local_subchannel_pool", 1);
    return grpc::CreateCustomChannel(address, grpc::InsecureChannelCredentials(), args);
}

// One logged-in session on its own connection. select and now throw on a failed call, which ends a
// measure that would otherwise time errors; selectCode, nowCode and moveNode return the status
// instead, so that the mixed load can count failures and go on. Each method builds a fresh
// ClientContext, because gRPC allows one to serve a single call only.
class Client
{
public:
    explicit Client(const std::string &address)
    {
        grpc::ChannelArguments args;
        // gRPC refuses messages above 4 MiB by default; the limit is raised so that a large answer
        // is not turned into an error.
        args.SetMaxReceiveMessageSize(256 * 1024 * 1024);
        // A channel of its own per client, as separate processes would have.
        args.SetInt("grpc.use_local_subchannel_pool", 1);
        // As the suite's connection does: a large answer arrives without waiting for window
        // updates.
        args.SetInt("grpc.http2.lookahead_bytes", 8 * 1024 * 1024);
        m_stub = pb::DAzArovaDmr::NewStub(
            grpc::CreateCustomChannel(address, grpc::InsecureChannelCredentials(), args));
        // Logging in belongs to construction: a Client that exists has a token, and a refused
        // login throws before any measuring starts.
        grpc::ClientContext ctx;
        pb::OpenSessionRequest req;
        req.set_user("JPEREZ");
        req.set_password(kPassword);
        req.set_alias("main");
        pb::OpenSessionReply rep;
        auto st = m_stub->OpenSession(&ctx, req, &rep);
        if (!st.ok())
            throw std::runtime_error("login: " + st.error_message());
        m_token = rep.session_token();
    }
    size_t select(const std::string &sql, bool columnar = false)
    {
        grpc::ClientContext ctx;
        // gRPC requires metadata keys in lower case. The token from OpenSession goes along with
        // the call, as the session is not tied to the connection here.
        ctx.AddMetadata("authorization", "Bearer " + m_token);
        pb::GetRecordsRequest req;
        req.set_provider("DtsPTemporal");
        req.set_command_text(sql);
        req.set_columnar(columnar);
        req.set_packed_texts(columnar); // as the client asks
        pb::GetRecordsReply rep;
        auto st = m_stub->GetRecords(&ctx, req, &rep);
        if (!st.ok())
            throw std::runtime_error("GetRecords: " + st.error_message());
        // A columnar packet states its number of rows in row_count, while a row packet is counted
        // by the length of its list.
        return size_t(columnar ? rep.packet().row_count() : rep.packet().rows_size());
    }
    // A call the server refuses before touching the database: the floor of gRPC itself.
    void refused()
    {
        // No authorization metadata is added, which is what makes the server turn the call down.
        // The status is dropped because a refusal is the expected answer.
        grpc::ClientContext ctx;
        pb::InvokeRequest req;
        req.set_method("BuscarFechaServidor");
        pb::InvokeReply rep;
        m_stub->Invoke(&ctx, req, &rep);
    }
    void now()
    {
        grpc::ClientContext ctx;
        ctx.AddMetadata("authorization", "Bearer " + m_token);
        pb::InvokeRequest req;
        req.set_method("BuscarFechaServidor");
        pb::InvokeReply rep;
        auto st = m_stub->Invoke(&ctx, req, &rep);
        if (!st.ok())
            throw std::runtime_error("Invoke: " + st.error_message());
    }

    // The client's own assignment 3/D/jede moved from one node to another; the status code.
    int moveNode(int jede, int from, int to)
    {
        // The order matters: fill below adds its values by position, so value i belongs to name i,
        // and the changed flags follow the same order.
        static const char *fields[] = {"ACT_USUA", "ACT_HORA", "ACT_ESTA", "COD_EMPR", "TIP_JEDE",
                                       "COD_JEDE", "COD_ARBO", "IDE_ARBO", "RMT_ANIV"};
        grpc::ClientContext ctx;
        ctx.AddMetadata("authorization", "Bearer " + m_token);
        pb::ApplyUpdatesRequest req;
        req.set_provider("DtsPNmAdesi");
        // The company, type and code columns, indexes 3 to 5, get flags 7, and the other six get
        // 3. A column added to the list needs the bound here and in the changed loop raised as
        // well.
        for (int i = 0; i < 9; ++i) {
            auto *f = req.add_fields();
            f->set_name(fields[i]);
            f->set_provider_flags(i >= 3 && i <= 5 ? 7 : 3);
        }
        auto *row = req.add_rows();
        row->set_kind(pb::DeltaRow::MODIFY);
        row->set_client_id(1);
        // Writes a whole row, with the node as the one value that differs between the two sides.
        // The original side must state the node the row is at now, so the caller has to keep track
        // of it.
        auto fill = [&](pb::Row *r, int node) {
            r->add_values()->set_text("BENCH");
            r->add_values()->set_date_time(45292.0);
            r->add_values()->set_text("A");
            r->add_values()->set_int_value(3);
            r->add_values()->set_text("D");
            r->add_values()->set_int_value(jede);
            r->add_values()->set_int_value(1);
            r->add_values()->set_text("BI");
            r->add_values()->set_int_value(node);
        };
        fill(row->mutable_original(), from);
        fill(row->mutable_current(), to);
        // Marks index 8, RMT_ANIV, as the sole changed column, matching the one value in which the
        // two rows differ.
        for (int i = 0; i < 9; ++i)
            row->add_changed(i == 8);
        pb::ApplyUpdatesReply rep;
        auto st = m_stub->ApplyUpdates(&ctx, req, &rep);
        // A call can succeed without applying the row. That becomes -1, which no gRPC status code
        // uses, so codesText can tell it from a refusal.
        if (st.ok() && rep.applied() != 1)
            return -1;
        return int(st.error_code());
    }
    // Same call as select for a row packet, but the status comes back as a number, with 0 for OK,
    // so allAtOnce can tally it.
    int selectCode(const std::string &sql)
    {
        grpc::ClientContext ctx;
        ctx.AddMetadata("authorization", "Bearer " + m_token);
        pb::GetRecordsRequest req;
        req.set_provider("DtsPTemporal");
        req.set_command_text(sql);
        pb::GetRecordsReply rep;
        return int(m_stub->GetRecords(&ctx, req, &rep).error_code());
    }
    int nowCode()
    {
        grpc::ClientContext ctx;
        ctx.AddMetadata("authorization", "Bearer " + m_token);
        pb::InvokeRequest req;
        req.set_method("BuscarFechaServidor");
        pb::InvokeReply rep;
        return int(m_stub->Invoke(&ctx, req, &rep).error_code());
    }

private:
    std::unique_ptr<pb::DAzArovaDmr::Stub> m_stub;
    std::string m_token;
};

// The 64 assignments of company 3 that the clients of the mixed load move, one each.
std::string loadRowsSql(int clients)
{
    // Client k gets code k and starts at node k, which loadSections repeats with its node vector
    // and its c + 1. The designation is written before the assignment that names it, and the nodes
    // have to exist already, so this text goes after treeSql.
    std::ostringstream s;
    for (int k = 1; k <= clients; ++k) {
        s << "INSERT INTO NM_JEDES VALUES (3, 'D', " << k << ", 'Designación de carga " << k
          << "');\n";
        s << "INSERT INTO NM_ADESI VALUES ('BENCH', '2024-01-01 00:00:00.000', 'A', 3, 'D', " << k
          << ", 1, 'BI', " << k << ");\n";
    }
    return s.str();
}

// A tree of 2,000 nodes for company 3: a root, then about 45 children per node of level 2.
std::string treeSql(int nodes)
{
    // Builds the inserts as one text, with the company and the tree header ahead of the nodes that
    // belong to them.
    std::ostringstream s;
    s << "INSERT INTO GN_EMPRE (COD_EMPR, INI_EMPR, NOM_EMPR, NIT_EMPR) VALUES (3, 'BENCH', "
         "'Empresa de medición', 1);\n";
    s << "INSERT INTO GN_ARBOL (COD_EMPR, COD_ARBO, IDE_ARBO, NOM_ARBO, CAP_FIJA) VALUES (3, 1, "
         "'BI', 'Árbol grande', 'S');\n";
    // Links the user that Client logs in as to company 3, which holds the big tree and the rows of
    // the mixed load.
    s << "INSERT INTO ZU_USEMP (COD_USUA, COD_EMPR) VALUES ('JPEREZ', 3);\n";
    for (int id = 1; id <= nodes; ++id) {
        const int level = id == 1 ? 1 : (id <= 45 ? 2 : (id <= 400 ? 3 : (id <= 1200 ? 4 : 5)));
        // The root has parent 0 and the nodes of level 2 hang from node 1. Beyond them the parent
        // is id / 9 in whole numbers: 46 goes under 5 and 2000 under 222. It is a smaller number
        // than the node itself, so the parent's rows are written earlier and no cycle can arise.
        const int parent = id == 1 ? 0 : (level == 2 ? 1 : (id / 9));
        s << "INSERT INTO GN_NIVEL VALUES (3, 1, 'BI', " << id << ", " << level << ", 'Nodo número "
          << id << " del nivel " << level << "', 'BI');\n";
        s << "INSERT INTO GN_ANIVE VALUES (3, 1, 'BI', " << id << ", " << parent << ", " << id
          << ", " << level << ");\n";
    }
    return s.str();
}

// Reads one figure from the Linux status file of a process. The key includes its colon and must
// start the line; stol then skips the blanks and stops at the unit, so "VmHWM:   20480 kB" gives
// 20480, which callers divide by 1024 to print 20 MiB. Returns -1 when the file cannot be read or
// has no such line.
long procStatusKb(int pid, const std::string &key)
{
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind(key, 0) == 0)
            return std::stol(line.substr(key.size()));
    return -1;
}

// Runs calls(client, i) for every client at once; latencies in microseconds, status codes counted.
template<class F>
std::vector<double> allAtOnce(int clients, int calls, std::map<int, int> &codes, F call)
{
    // Each thread writes to its own slot of these vectors, whose size is fixed before the threads
    // start, so no lock is needed and none disturbs the timings. The slots are merged after the
    // joins.
    std::vector<std::vector<double>> lat(static_cast<size_t>(clients));
    std::vector<std::map<int, int>> perClient(static_cast<size_t>(clients));
    std::atomic<int> ready {0};
    std::vector<std::thread> ts;
    for (int c = 0; c < clients; ++c)
        ts.emplace_back([&, c] {
            // A starting line: a thread counts itself in and yields until all have arrived, so
            // early threads do not run against an unloaded server. The wait is outside the timed
            // part.
            ++ready;
            while (ready < clients)
                std::this_thread::yield();
            for (int i = 0; i < calls; ++i) {
                const auto t0 = Clock::now();
                // A failed call is timed and kept like a successful one; its code is what sets it
                // apart. The call must not throw, since an exception leaving a thread ends the
                // process.
                const int code = call(c, i);
                lat[size_t(c)].push_back(
                    std::chrono::duration<double, std::micro>(Clock::now() - t0).count());
                ++perClient[size_t(c)][code];
            }
        });
    for (auto &t : ts)
        t.join();
    std::vector<double> all;
    for (int c = 0; c < clients; ++c) {
        // Adds to what the caller's map already holds; a code seen for the first time starts from
        // zero.
        all.insert(all.end(), lat[size_t(c)].begin(), lat[size_t(c)].end());
        for (auto [code, n] : perClient[size_t(c)])
            codes[code] += n;
    }
    return all;
}

// The map is ordered by code, so -1 comes before 0 and the gRPC errors follow. For example, 0 with
// 127000 and 8 with 1000 gives "OK 127000, code 8 1000".
std::string codesText(const std::map<int, int> &codes)
{
    std::string out;
    for (auto [code, n] : codes)
        out += (out.empty() ? "" : ", ")
            + std::string(code == 0      ? "OK"
                              : code < 0 ? "not applied"
                                         : "code " + std::to_string(code))
            + " " + std::to_string(n);
    return out;
}

void loadSections(ServerFixture &fx)
{
    const int clients = 64, calls = 2000;
    // The sessions are opened one after another before any clock starts, so logins are in neither
    // the floor nor the mixed figures. They stay open, idle, through the flood part too.
    std::vector<std::unique_ptr<Client>> cs;
    for (int i = 0; i < clients; ++i)
        cs.push_back(std::make_unique<Client>(fx.address()));
    // The node each client's row is at, starting as loadRowsSql wrote it: client 0 has code 1 at
    // node 1. An element is touched by its own client's thread alone.
    std::vector<int> node(static_cast<size_t>(clients));
    for (int c = 0; c < clients; ++c)
        node[size_t(c)] = c + 1;
    const double rssBefore = double(procStatusKb(fx.pid(), "VmRSS:")) / 1024;
    std::map<int, int> floorCodes;
    // A quarter of the calls is enough for the floor: 64 clients with 500 calls give 32,000
    // samples. The lambda returns 0 whatever the answer, so floorCodes says nothing about
    // refusals.
    const Stats floor = stats(allAtOnce(clients, calls / 4, floorCodes, [&](int c, int) {
        cs[size_t(c)]->refused();
        return 0;
    }));
    std::map<int, int> codes;
    const auto t0 = Clock::now();
    const Stats mixed = stats(allAtOnce(clients, calls, codes, [&](int c, int i) {
        Client &cl = *cs[size_t(c)];
        // Of the 2000 calls of a client, 667 are selects, 667 ask for the server's date and 666
        // move the client's row.
        switch (i % 3) {
        case 0:
            return cl.selectCode(kOneRow);
        case 1:
            return cl.nowCode();
        default: {
            // Jumps 1000 nodes forward and then back: client 0 goes from 1 to 1001 to 1. With 64
            // clients the nodes used are 1 to 64 and 1001 to 1064, all within the tree of 2,000.
            // Clients do not share rows, so they cannot spoil each other's original values.
            const int from = node[size_t(c)], to = from > 1000 ? from - 1000 : from + 1000;
            const int code = cl.moveNode(c + 1, from, to);
            // The position changes only after a confirmed move. If it changed after a failure, the
            // next delta would name an original node that the row does not have.
            if (code == 0)
                node[size_t(c)] = to;
            return code;
        }
        }
    }));
    const double secs = std::chrono::duration<double>(Clock::now() - t0).count();
    // A second without calls, so that the reading shows the server at rest rather than under full
    // load.
    std::this_thread::sleep_for(std::chrono::seconds(1));
    const double rssAfter = double(procStatusKb(fx.pid(), "VmRSS:")) / 1024;
    // Counts whatever is not 0, so rows that were not applied are in the sum along with refused
    // calls.
    int refused = 0;
    for (auto [code, n] : codes)
        refused += code == 0 ? 0 : n;
    std::printf(
        "\n[5] %d clients x %d mixed calls at the default settings, %.1f s (%.0f calls/s)\n",
        clients, calls, secs, double(clients * calls) / secs);
    std::printf("  answers: %s; refused or not applied: %d\n", codesText(codes).c_str(), refused);
    std::printf("  latency p50 / p99 (us)         %8.1f %8.1f\n", mixed.medianUs, mixed.p99Us);
    std::printf("  floor, same 64 clients, call without database, p50 / p99 (us) %8.1f %8.1f\n",
                floor.medianUs, floor.p99Us);
    // The writes share one file and one write lock, and each commit is synced: their floor.
    auto db = srv::openDatabase(fx.databaseUrl());
    // Sets a column to the value it already holds, so the load rows keep their content while a
    // transaction is still opened, written and committed. The clock covers all three steps.
    const Stats commit = timeEach(200, [&] {
        srv::Transaction tx(*db);
        db->execute("UPDATE NM_ADESI SET ACT_ESTA = 'A' WHERE COD_EMPR = 3 AND COD_JEDE = 1");
        tx.commit();
    });
    // The whole-number division matches the mix: 2000 / 3 is 666, times 64 clients is 42,624
    // writes. At a commit median of 100 us the line prints about 4.3 s.
    const int writes = clients * (calls / 3);
    std::printf("  floor of the writes: in-process one-row commit p50 %.1f us; %d writes one "
                "after another take at least %.1f s\n",
                commit.medianUs, writes, commit.medianUs * writes / 1e6);
    std::printf("  server resident memory before / after (MiB) %.1f / %.1f, peak (VmHWM) %.1f\n",
                rssBefore, rssAfter, double(procStatusKb(fx.pid(), "VmHWM:")) / 1024);

    // 6. login flood beside one logged-in user
    Client user(fx.address());
    // The reference for the ratio, so it must be taken before the first flooder starts. The same
    // session is used again beside the flood, which leaves the load as the difference.
    const Stats quiet = timeEach(2000, [&] { user.select(kOneRow); });
    // Shared with the flooder threads, hence atomic: stop is set here and read there, and attempts
    // is raised by all of them.
    std::atomic<bool> stop {false};
    std::atomic<long> attempts {0};
    std::vector<std::thread> flooders;
    for (int f = 0; f < 32; ++f)
        flooders.emplace_back([&, f] {
            auto stub = pb::DAzArovaDmr::NewStub(channelTo(fx.address()));
            while (!stop) {
                grpc::ClientContext ctx;
                // Bounds a login that the server keeps waiting. Without a deadline a flooder could
                // hang in the call, not see stop, and block the join below.
                ctx.set_deadline(std::chrono::system_clock::now() + std::chrono::seconds(20));
                pb::OpenSessionRequest req;
                // Odd flooders use the name of the measured user and even ones a name of their
                // own, such as INTRUSO2, so half of the wrong logins fall on the account whose
                // latency is measured.
                req.set_user(f % 2 ? "JPEREZ" : "INTRUSO" + std::to_string(f));
                // The shared counter makes each attempt's password different and gives the total
                // printed at the end.
                req.set_password("adivinanza-" + std::to_string(attempts++));
                req.set_alias("main");
                pb::OpenSessionReply rep;
                stub->OpenSession(&ctx, req, &rep);
            }
        });
    // Half a second for the 32 connections to open and the flood to build up, so the measured
    // calls do not start on a quiet server.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    const Stats flooded = timeEach(2000, [&] { user.select(kOneRow); });
    // stop has to be set before the joins, as the flooders loop until they see it. A thread first
    // finishes the login it is in, which its deadline limits to 20 seconds.
    stop = true;
    for (auto &t : flooders)
        t.join();
    std::printf("\n[6] one logged-in user beside 32 login flooders (%ld wrong logins sent)\n",
                attempts.load());
    std::printf("  user's one-row GetRecords p50 / p99 unloaded (us)  %8.1f %8.1f\n",
                quiet.medianUs, quiet.p99Us);
    // The ratio compares the two p99 values: 900 us beside the flood against 300 us before it
    // prints 3.00x, which just meets the goal.
    std::printf("  the same beside the flood (us)                     %8.1f %8.1f   p99 ratio "
                "%.2fx (goal: at most 3x)\n",
                flooded.medianUs, flooded.p99Us, flooded.p99Us / quiet.p99Us);
}

} // namespace

// Starts one server that all sections share, so its peak memory adds up over the run. The
// environment selects the path: the load-only variable skips to loadSections, and the round-trips
// one returns after section 1.
int main()
{
    ServerFixture fx;
    ServerFixture::Options o;
    o.demo = true;
    o.demoPassword = kPassword;
    o.logLevel = "warn";
    // One transaction holds all 4131 inserts, so they are committed once instead of row by row.
    // The tree goes first because the load rows refer to its company and nodes.
    o.sql = {"BEGIN;\n" + treeSql(2000) + loadRowsSql(64) + "COMMIT;"};
    o.unixSocket = true;
    const bool postgres = std::getenv("ZUV_BENCH_POSTGRES") != nullptr;
    // Checked before the server is started; the status differs from 0, so a caller can tell a run
    // that measured nothing from a finished one.
    if (postgres && !ServerFixture::postgresAvailable()) {
        std::fprintf(stderr, "ZUV_BENCH_POSTGRES needs ZUV_PG_DSN\n");
        return 77;
    }
    o.postgres = postgres;
    fx.start(o);
    std::printf("server pid %d on %s and %s, %s\n", fx.pid(), fx.address().c_str(),
                fx.unixAddress().c_str(), postgres ? "PostgreSQL" : fx.sqlitePath().c_str());
    // Only the presence of the variable counts, as with the PostgreSQL and round-trips switches:
    // even a value of 0 turns it on.
    const bool loadOnly = std::getenv("ZUV_BENCH_LOAD_ONLY") != nullptr;
    if (!loadOnly) {

        // 1. round trips
        const double tcp = floors::tcpRoundTripUs();
        // The echo is measured over both transports, so that a call over the Unix socket is not
        // set against a TCP floor.
        const double echoTcp = floors::grpcEchoRoundTripUs(floors::Transport::Tcp);
        const double echoUnix = floors::grpcEchoRoundTripUs(floors::Transport::Unix);
        // PostgreSQL: a call needs at least one round trip to the database (the session and the
        // versions), here a bare prepared SELECT 1.
        const double databaseTrip =
            postgres ? floors::postgresStatementsUs(fx.databaseUrl(), {"SELECT 1"}, {3}) : 0;
        Client client(fx.address());
        // A value from the environment must be a positive number: atoi turns other text into 0,
        // and stats needs at least one sample.
        const int trips =
            std::getenv("ZUV_BENCH_TRIPS") ? std::atoi(std::getenv("ZUV_BENCH_TRIPS")) : 5000;
        const Stats get = timeEach(trips, [&] { client.select(kOneRow); });
        // The same row by a text the server has not seen (a designation of a report's record,
        // which differs from the others in a code): no kept answer, the statement read from the
        // database every time.
        int asked = 0;
        // The added condition holds for the row of company 1, since the numbers start at 1000, so
        // the answer stays the same while the text changes. The counter also runs on through the
        // warm-up: 5000 calls with 200 before them use 1000 to 6199, and the in-process run goes
        // on from 6200 without repeating a text.
        auto newText = [&] {
            return kOneRow + " AND COD_EMPR <> " + std::to_string(1000 + asked++);
        };
        const Stats miss = timeEach(trips, [&] { client.select(newText()); });
        Client unixClient(fx.unixAddress());
        const Stats getUnix = timeEach(trips, [&] { unixClient.select(kOneRow); });
        const Stats inv = timeEach(5000, [&] { client.now(); });
        const Stats refused = timeEach(5000, [&] { client.refused(); });
        auto coreOne = srv::openDatabase(fx.databaseUrl());
        std::string text = kOneRow;
        // Runs the server's steps for a select in this process, with no gRPC: check the text, set
        // the limits, query, and write the columns to a packet. It reads text by reference, so
        // changing that variable changes what the next run asks.
        auto inProcess = [&] {
            const std::string sql = srv::checkReadOnlySelect(text, srv::schema::moduleTables());
            srv::ReadOnlyLimits limits;
            limits.tables = {srv::schema::moduleTables().begin(),
                             srv::schema::moduleTables().end()};
            // The deadline is a point in time, not a length, so the limits are built anew in each
            // run; kept from the first, they would expire ten seconds into the measure.
            limits.deadline = Clock::now() + std::chrono::seconds(10);
            // The one-row statement reads company 1 and the tree statement company 3.
            limits.companies = {1, 3};
            pb::DataPacket out;
            srv::codec::ColumnWriter writer(&out, nullptr);
            coreOne->queryReadOnly(sql, limits, writer);
        };
        const Stats inProcOne = timeEach(5000, inProcess);
        // The same, each time by a text not read before.
        const Stats inProcNew = timeEach(2000, [&] {
            text = newText();
            inProcess();
        });
        std::printf("\n[1] round trips on loopback, medians (p99 of the calls: GetRecords %.1f, "
                    "Invoke %.1f us)\n",
                    get.p99Us, inv.p99Us);
        floors::printHeader();
        floors::printRow("GetRecords one-row SELECT / gRPC echo (TCP)", get.medianUs, echoTcp);
        if (postgres)
            floors::printRow("the same / echo + one database round trip", get.medianUs,
                             echoTcp + databaseTrip);
        floors::printRow("the same over the Unix socket / gRPC echo (Unix)", getUnix.medianUs,
                         echoUnix);
        floors::printRow("GetRecords by a text not asked before / gRPC echo", miss.medianUs,
                         echoTcp);
        if (postgres)
            floors::printRow("the same / echo + one database round trip", miss.medianUs,
                             echoTcp + databaseTrip);
        floors::printRow("Invoke BuscarFechaServidor / gRPC echo (TCP)", inv.medianUs, echoTcp);
        floors::printRow("call refused before the database / gRPC echo", refused.medianUs, echoTcp);
        floors::printRow("gRPC echo (TCP) / bare TCP round trip", echoTcp, tcp);
        floors::printRow("gRPC echo (Unix socket) / bare TCP round trip", echoUnix, tcp);
        std::printf("  (server work of that SELECT in-process %.1f us median, by a text not read "
                    "before %.1f us)\n",
                    inProcOne.medianUs, inProcNew.medianUs);

        // Returns from main, so the load sections at the end are skipped as well. With the
        // load-only variable also set this line is not reached, and the load runs.
        if (std::getenv("ZUV_BENCH_ROUND_TRIPS_ONLY"))
            return 0;

        // 2. the tree statement on 2,000 nodes
        size_t rows = 0;
        // Sets the runs of both end-to-end measures; the in-process ones keep their fixed counts.
        // It must be positive, as stats needs a sample.
        const int treeRuns = std::getenv("ZUV_BENCH_TREE_RUNS")
            ? std::atoi(std::getenv("ZUV_BENCH_TREE_RUNS"))
            : 200;
        // Keeps the row count of the last run for the heading printed below. Both packet forms ask
        // for the same statement, so their difference is the cost of the form.
        const Stats e2e = timeEach(treeRuns, [&] { rows = client.select(kTree, true); });
        const Stats e2eRows = timeEach(treeRuns, [&] { client.select(kTree, false); });
        // What the server does for the call, in-process: check, run read-only, build the packet.
        auto core = srv::openDatabase(fx.databaseUrl());
        // PostgreSQL: the statement on the server's own connection, no transaction around it.
        const double rawUs = postgres ? timeEach(50, [&] { core->query(kTree, {}); }).medianUs
                                      : floors::sqliteStatementsUs(fx.sqlitePath(), {kTree});
        size_t wireBytes = 0;
        // Adds serializing to the steps of inProcess, because a reply has to be turned into bytes
        // before it is sent. The size kept in wireBytes is that of the packet alone, without the
        // transport's framing.
        const Stats server = timeEach(200, [&] {
            const std::string sql = srv::checkReadOnlySelect(kTree, srv::schema::moduleTables());
            srv::ReadOnlyLimits limits;
            limits.tables = {srv::schema::moduleTables().begin(),
                             srv::schema::moduleTables().end()};
            limits.deadline = Clock::now() + std::chrono::seconds(10);
            limits.companies = {1, 3};
            pb::DataPacket out;
            srv::codec::ColumnWriter writer(&out, nullptr);
            core->queryReadOnly(sql, limits, writer);
            std::string wire;
            out.SerializeToString(&wire);
            wireBytes = wire.size();
        });
        // Leaves out the text check and the encoding, so set against the figure above it shows
        // what those two cost. This form of queryReadOnly gives back rows of values instead of
        // feeding a writer.
        const Stats runOnly = timeEach(200, [&] {
            srv::ReadOnlyLimits limits;
            limits.tables = {srv::schema::moduleTables().begin(),
                             srv::schema::moduleTables().end()};
            limits.deadline = Clock::now() + std::chrono::seconds(10);
            limits.companies = {1, 3};
            core->queryReadOnly(kTree, limits);
        });
        // The same answer read into rows of values and encoded after (the path of providers that
        // rework their rows), interleaved with the straight path so that both meet the same load.
        std::vector<double> straightUs, viaRowsUs;
        // Written out by hand because timeEach times a single function, while here two paths take
        // turns. There is no warm-up, and both runs of a round share one deadline.
        for (int i = 0; i < 200; ++i) {
            srv::ReadOnlyLimits limits;
            limits.tables = {srv::schema::moduleTables().begin(),
                             srv::schema::moduleTables().end()};
            limits.deadline = Clock::now() + std::chrono::seconds(10);
            limits.companies = {1, 3};
            auto t0 = Clock::now();
            {
                pb::DataPacket out;
                srv::codec::ColumnWriter writer(&out, nullptr);
                core->queryReadOnly(kTree, limits, writer);
            }
            // Ends the first path and starts the second. The packets are destroyed with their
            // blocks, so freeing them counts in the time of each path.
            auto t1 = Clock::now();
            {
                pb::DataPacket out;
                srv::codec::toProto(srv::packetFrom(core->queryReadOnly(kTree, limits), nullptr),
                                    &out, true);
            }
            auto t2 = Clock::now();
            straightUs.push_back(std::chrono::duration<double, std::micro>(t1 - t0).count());
            viaRowsUs.push_back(std::chrono::duration<double, std::micro>(t2 - t1).count());
        }
        const Stats straight = stats(straightUs), viaRows = stats(viaRowsUs);
        std::printf("\n[2] tree statement, %zu rows, %zu bytes columnar (mean / median, "
                    "milliseconds)\n",
                    rows, wireBytes);
        std::printf("  in-process (SQLite C API / PostgreSQL) %8.2f\n", rawUs / 1000);
        std::printf("  server: run read-only only     %8.2f %8.2f\n", runOnly.meanUs / 1000,
                    runOnly.medianUs / 1000);
        std::printf("  server time (check+run+encode) %8.2f %8.2f\n", server.meanUs / 1000,
                    server.medianUs / 1000);
        // The ratios divide a median by the in-process figure, both in microseconds: 3000 over
        // 2000 prints 1.50x.
        std::printf(
            "  run+encode straight, columnar  %8.2f %8.2f   ratio %.2fx (median, to in-process)\n",
            straight.meanUs / 1000, straight.medianUs / 1000, straight.medianUs / rawUs);
        std::printf("  run, rows of values, encode    %8.2f %8.2f   ratio %.2fx\n",
                    viaRows.meanUs / 1000, viaRows.medianUs / 1000, viaRows.medianUs / rawUs);
        std::printf(
            "  end to end, columnar packet    %8.2f %8.2f   ratio %.2fx (median, to in-process)\n",
            e2e.meanUs / 1000, e2e.medianUs / 1000, e2e.medianUs / rawUs);
        std::printf("  end to end, row packet         %8.2f %8.2f   ratio %.2fx\n",
                    e2eRows.meanUs / 1000, e2eRows.medianUs / 1000, e2eRows.medianUs / rawUs);

        // 3. throughput with 16 clients
        const int clients = 16;
        const auto duration = std::chrono::seconds(5);
        // One vector per thread, so samples are stored without a lock and merged after the joins.
        std::vector<std::vector<double>> lat(clients);
        std::atomic<bool> go {false};
        std::vector<std::thread> threads;
        std::vector<std::unique_ptr<Client>> cs;
        // All clients log in before the threads start, so the five seconds contain selects and no
        // logins.
        for (int i = 0; i < clients; ++i)
            cs.push_back(std::make_unique<Client>(fx.address()));
        for (int i = 0; i < clients; ++i)
            threads.emplace_back([&, i] {
                while (!go)
                    std::this_thread::yield();
                // Each thread sets its own end once released. A call begun just before it is still
                // finished and counted, which is why the rate is divided by the measured time and
                // not by 5.
                const auto end = Clock::now() + duration;
                while (Clock::now() < end) {
                    const auto t0 = Clock::now();
                    cs[size_t(i)]->select(kOneRow);
                    lat[size_t(i)].push_back(
                        std::chrono::duration<double, std::micro>(Clock::now() - t0).count());
                }
            });
        // Taken before the release, so no request can start ahead of the clock.
        const auto t0 = Clock::now();
        go = true;
        for (auto &t : threads)
            t.join();
        const double secs = std::chrono::duration<double>(Clock::now() - t0).count();
        std::vector<double> all;
        for (auto &l : lat)
            all.insert(all.end(), l.begin(), l.end());
        const Stats tp = stats(all);
        std::printf("\n[3] %d concurrent clients, one-row SELECTs for %.1f s\n", clients, secs);
        // Answers of all clients over the elapsed time: 60,000 in 5.0 s prints 12000.
        std::printf("  requests per second            %8.0f\n", double(all.size()) / secs);
        std::printf("  latency median / p99 (us)      %8.1f %8.1f\n", tp.medianUs, tp.p99Us);

        // 4. memory with 64 sessions
        std::vector<std::unique_ptr<Client>> sessions;
        // The clients are kept in the vector so that their sessions are still open when the memory
        // is read, and one select makes each session do some work first. VmHWM is the peak since
        // the server process started, so the earlier sections weigh on it too.
        for (int i = 0; i < 64; ++i) {
            sessions.push_back(std::make_unique<Client>(fx.address()));
            sessions.back()->select(kOneRow);
        }
        std::printf(
            "\n[4] server with 64 open sessions: peak memory (VmHWM) %.1f MiB, resident now "
            "(VmRSS) %.1f MiB\n",
            double(procStatusKb(fx.pid(), "VmHWM:")) / 1024,
            double(procStatusKb(fx.pid(), "VmRSS:")) / 1024);
    }
    // The clients of the sections above were local to their block and are gone by now, so the load
    // starts with its own 64.
    loadSections(fx);
    return 0;
}

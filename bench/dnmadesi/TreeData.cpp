/*
 * Builds the SQL that fills the benchmark databases and the statements that serve as their floor.
 * Both fillers begin with benchTreeOnlySql, which makes one tree of company 1, and then add
 * designations and their assignments to its nodes: benchTreeSql a few on the later nodes,
 * benchAssignmentsSql many with varied users, states and times. The company, tree number and tree
 * type are written out in each function and must stay the same in all of them, calcStatements
 * included, or the statements find no rows.
 */
#include "TreeData.h"

#include <algorithm>
#include <cstdio>
#include <set>
#include <string>
#include <utility>

namespace {

// Four children a node while seven levels hold the tree, more for the largest trees: a record has
// seven level pairs.
int branchingFor(int nodes)
{
    // Adds up the nodes of seven full levels until the tree fits: 4 children hold 5,461 nodes, 5
    // hold 19,531 and 6 hold 55,987.
    for (int b = 4;; ++b) {
        long long total = 0, width = 1;
        for (int level = 0; level < 7; ++level, width *= b)
            total += width;
        if (total >= nodes)
            return b;
    }
}

// Nodes are numbered level by level from the root, 1, whose parent is 0. With 4 children, nodes 2
// to 5 give parent 1 and node 6 gives (6 - 2) / 4 + 1 = 2.
int parentOf(int node, int branching)
{
    return node == 1 ? 0 : (node - 2) / branching + 1;
}

} // namespace

// Needs at least one node, as the VALUES lists would otherwise be empty.
std::vector<std::string> benchTreeOnlySql(int nodes)
{
    std::vector<std::string> sql;
    sql.emplace_back("INSERT INTO GN_ARBOL (COD_EMPR, COD_ARBO, IDE_ARBO, NOM_ARBO, CAP_FIJA) "
                     "VALUES (1, 3, 'BI', 'Estructura de prueba', 'S')");
    // Indexed by node number, with slot 0 unused. A parent has a lower number than its children,
    // so its level is known when they are reached.
    std::vector<int> level(std::size_t(nodes) + 1, 0);
    std::string anive = "INSERT INTO GN_ANIVE (COD_EMPR, COD_ARBO, IDE_ARBO, RMT_ANIV, RMT_ANTE, "
                        "COD_NIVE, NUM_NIVE) VALUES ";
    std::string nivel = "INSERT INTO GN_NIVEL (COD_EMPR, COD_ARBO, IDE_ARBO, COD_NIVE, NUM_NIVE, "
                        "NOM_NIVE, IDE_NIVE) VALUES ";
    const int branching = branchingFor(nodes);
    // Level codes are 16-bit: past 30,000 nodes, nodes share the level entries of earlier ones.
    std::set<std::pair<int, int>> entries;
    for (int n = 1; n <= nodes; ++n) {
        const int p = parentOf(n, branching);
        level[std::size_t(n)] = p == 0 ? 1 : level[std::size_t(p)] + 1;
        // Node 30000 has code 30000 and node 30001 starts again at 1.
        const int code = (n - 1) % 30000 + 1;
        const std::string lv = std::to_string(level[std::size_t(n)]);
        anive += (n > 1 ? "," : "") + std::string("(1, 3, 'BI', ") + std::to_string(n) + ", "
            + std::to_string(p) + ", " + std::to_string(code) + ", " + lv + ")";
        // An entry is a code together with a level. In a tree of 40,000 nodes, node 30001 has code
        // 1 at level 7 and needs a new entry beside the root's, while node 39332 repeats code 9332
        // at level 7 and is skipped, which avoids a duplicate row.
        if (!entries.insert({code, level[std::size_t(n)]}).second)
            continue;
        // The comma depends on the entries kept, not on n, because nodes can be skipped; the set
        // already holds the current one.
        nivel += (entries.size() > 1 ? "," : "") + std::string("(1, 3, 'BI', ")
            + std::to_string(code) + ", " + lv + ", 'Unidad " + std::to_string(code) + "', NULL)";
    }
    sql.push_back(anive);
    sql.push_back(nivel);
    return sql;
}

std::vector<std::string> benchTreeSql(int nodes, int assignments)
{
    std::vector<std::string> sql = benchTreeOnlySql(nodes);
    std::string jedes = "INSERT INTO NM_JEDES (COD_EMPR, TIP_JEDE, COD_JEDE, NOM_JEDE) VALUES ";
    std::string adesi = "INSERT INTO NM_ADESI (ACT_USUA, ACT_HORA, ACT_ESTA, COD_EMPR, TIP_JEDE, "
                        "COD_JEDE, COD_ARBO, "
                        "IDE_ARBO, RMT_ANIV) VALUES ";
    for (int a = 1; a <= assignments; ++a) {
        // Walks back from the last node through the later half of the tree, where paths are
        // longest, and then starts over: with 2,000 nodes, assignments 1, 1000 and 1001 get nodes
        // 2000, 1001 and 2000. The inner test keeps the divisor at 1 for a tree of one node.
        const int node = nodes - (a - 1) % (nodes / 2 > 0 ? nodes / 2 : 1);
        jedes += (a > 1 ? "," : "") + std::string("(1, 'D', ") + std::to_string(a)
            + ", 'Designación " + std::to_string(a) + "')";
        adesi += (a > 1 ? "," : "") + std::string("('BENCH', '2024-01-02 08:00:00', 'A', 1, 'D', ")
            + std::to_string(a) + ", 3, 'BI', " + std::to_string(node) + ")";
    }
    sql.push_back(jedes);
    sql.push_back(adesi);
    return sql;
}

// The third statement reads the whole tree rather than one path, so its cost grows with the nodes,
// whatever the designation.
std::vector<std::string> calcStatements(int designation)
{
    return {
        "SELECT NOM_JEDE FROM NM_JEDES WHERE COD_EMPR = 1 AND COD_JEDE = "
            + std::to_string(designation) + " AND TIP_JEDE = 'D'",
        "SELECT NOM_ARBO FROM GN_ARBOL WHERE COD_EMPR = 1 AND COD_ARBO = 3 AND IDE_ARBO = 'BI'",
        "select a.rmt_aniv, A.RMT_ANTE, b.* from gn_anive a, gn_nivel b where a.cod_empr = "
        "b.cod_empr and "
        "a.cod_arbo = b.cod_arbo and a.ide_arbo = b.ide_arbo and a.cod_nive = b.cod_nive and "
        "a.num_nive = "
        "b.num_nive and a.cod_empr = 1 and a.cod_arbo = 3 and a.ide_arbo = 'BI'",
    };
}

std::vector<std::string> benchAssignmentsSql(int nodes, int rows)
{
    static const char *users[] = {"JPEREZ", "MGOMEZ", "ADMIN", "LRUIZ", "PSOTO"};
    static const char *states[] = {"A", "M", "I"};
    std::vector<std::string> sql = benchTreeOnlySql(nodes);
    // In statements of 5,000 rows: one statement per table would be megabytes of text.
    constexpr int kChunk = 5000;
    for (int from = 0; from < rows; from += kChunk) {
        std::string jedes = "INSERT INTO NM_JEDES (COD_EMPR, TIP_JEDE, COD_JEDE, NOM_JEDE) VALUES ";
        std::string adesi = "INSERT INTO NM_ADESI (ACT_USUA, ACT_HORA, ACT_ESTA, COD_EMPR, "
                            "TIP_JEDE, COD_JEDE, COD_ARBO, IDE_ARBO, RMT_ANIV) VALUES ";
        for (int i = from; i < std::min(rows, from + kChunk); ++i) {
            // Type and code together form the key: row 24999 is D with 25000 and row 25000 is E
            // with 1. The letters last up to Z, at 575,000 rows.
            const std::string type(1, char('D' + i / 25000));
            const std::string code = std::to_string(1 + i % 25000);
            // Each chunk is a statement of its own, so its first row, not just row 0, goes without
            // a comma.
            const char *sep = i > from ? "," : "";
            jedes += sep + std::string("(1, '") + type + "', " + code + ", 'Designación " + type
                + code + "')";
            // A minute and a second apart, from 2024-01-02 08:00 on.
            const int secs = 8 * 3600 + i * 61;
            char stamp[32];
            // The day runs from 2 to 29, so it stays a valid January date however many rows there
            // are. Row 0 gives day 2 at 08:00:00, and row 1000, at 89,800 seconds, gives day 3 at
            // 00:56:40.
            std::snprintf(stamp, sizeof stamp, "2024-01-%02d %02d:%02d:%02d", 2 + secs / 86400 % 28,
                          secs / 3600 % 24, secs / 60 % 60, secs % 60);
            // Users repeat every 5 rows and states every 3, so all 15 pairs occur; the nodes are
            // taken in turn from 1.
            adesi += sep + std::string("('") + users[i % 5] + "', '" + stamp + "', '"
                + states[i % 3] + "', 1, '" + type + "', " + code + ", 3, 'BI', "
                + std::to_string(1 + i % nodes) + ")";
        }
        // The designations go in before the assignments that name them.
        sql.push_back(jedes);
        sql.push_back(adesi);
    }
    return sql;
}

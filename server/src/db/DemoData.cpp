/*
 * Fills a database that has no companies with a fixed, repeatable set of rows. load runs top to
 * bottom: it checks the password and the company count, hashes the password, then writes the
 * tables in one transaction through Inserter objects. Trees are first built in memory by buildTree
 * and then written by insertTree; the largest one is kept, because the assignments pick their
 * nodes from it. Many codes come from array positions and loop counters, so reordering a list or
 * changing a loop changes which rows refer to each other.
 */
#include "db/DemoData.h"

#include "Passwords.h"
#include "PngWriter.h"
#include "db/DateTimeNumber.h"
#include "db/Schema.h"

#include <spdlog/spdlog.h>

#include <stdexcept>
#include <vector>

namespace srv::demo {
namespace {

// Builds the INSERT text once for a table and runs it again for each row. Table and column names
// are pasted into the SQL as they are, so they must be constants of the program, while the values
// go as parameters. Values must come in the order of the columns. It keeps a reference to the
// database and must not outlive it.
class Inserter
{
public:
    Inserter(Database &db, const char *table, std::vector<const char *> columns)
        : m_db(db)
    {
        m_sql = std::string("INSERT INTO ") + table + " (";
        std::string ph;
        for (size_t i = 0; i < columns.size(); ++i) {
            m_sql += (i ? ", " : "") + std::string(columns[i]);
            // Placeholders are numbered from 1 and their spelling is left to the database, so the
            // same text building serves each kind.
            ph += (i ? ", " : "") + db.placeholder(int(i + 1));
        }
        m_sql += ") VALUES (" + ph + ")";
    }
    void operator()(const std::vector<Value> &values) { m_db.execute(m_sql, values); }

private:
    Database &m_db;
    std::string m_sql;
};

// The position plus one becomes COD_JEDE in company 1, so inserting a name in the middle renumbers
// those after it and changes what the assignments point to. The first 25 are used there.
const char *kDesignationNames[] = {"Gerente General",
                                   "Subgerente Financiero",
                                   "Director de Recursos Humanos",
                                   "Jefe de Nómina",
                                   "Analista de Nómina",
                                   "Auxiliar de Nómina",
                                   "Contador General",
                                   "Auxiliar Contable",
                                   "Tesorero",
                                   "Jefe de Compras",
                                   "Asistente de Compras",
                                   "Jefe de Almacén",
                                   "Almacenista",
                                   "Director Comercial",
                                   "Ejecutivo de Ventas",
                                   "Asesor Comercial",
                                   "Jefe de Producción",
                                   "Supervisor de Planta",
                                   "Operario de Máquina",
                                   "Técnico de Mantenimiento",
                                   "Ingeniero de Procesos",
                                   "Analista de Calidad",
                                   "Coordinador de Seguridad y Salud en el Trabajo",
                                   "Jefe de Sistemas",
                                   "Analista de Sistemas",
                                   "Técnico de Soporte",
                                   "Secretaria de Gerencia",
                                   "Recepcionista",
                                   "Mensajero",
                                   "Conductor",
                                   "Auditor Interno",
                                   "Abogado Laboral",
                                   "Psicólogo de Selección",
                                   "Coordinador de Bienestar",
                                   "Jefe de Logística",
                                   "Auxiliar de Logística",
                                   "Director de Planeación",
                                   "Analista de Costos",
                                   "Jefe de Cartera",
                                   "Auxiliar de Cartera"};

// Indexed by level - 1. With seven names, buildTree can take at most six branching entries.
const char *kLevelNames[] = {"Presidencia",  "Vicepresidencia", "Gerencia", "Dirección",
                             "Departamento", "Sección",         "Grupo"};

const char *kAreas[] = {"Administrativa",
                        "Comercial",
                        "de Operaciones",
                        "Financiera",
                        "de Talento Humano",
                        "de Tecnología",
                        "de Producción",
                        "de Logística",
                        "de Calidad",
                        "de Mercadeo",
                        "Jurídica",
                        "de Compras",
                        "de Mantenimiento",
                        "de Contabilidad",
                        "de Tesorería",
                        "de Nómina",
                        "de Ventas Nacionales",
                        "de Exportaciones",
                        "de Servicio al Cliente",
                        "de Planeación"};

// A node of a tree in memory. The id is its position in the vector plus one, and the root has
// parent 0, which no node uses as its id.
struct Node
{
    int id;
    int parent;
    int level;
    int code; // code of the level entry, unique within the level
    std::string name;
};

// A tree of the given branching per level (children of each node on level i), named by level.
std::vector<Node> buildTree(const std::vector<int> &branching, const char *company)
{
    // Works level by level, so a parent always stands before its children. A branching of {2, 2}
    // gives 1 + 2 + 4 = 7 nodes: the root 1, then 2 and 3, then 4 and 5 under 2, and 6 and 7 under
    // 3.
    std::vector<Node> nodes;
    std::vector<int> perLevel(8, 0);
    nodes.push_back({1, 0, 1, ++perLevel[1], std::string("Presidencia ") + company});
    // Indices rather than pointers, since push_back may move the nodes while their children are
    // being added.
    std::vector<size_t> frontier {0};
    for (int level = 2; level <= int(branching.size()) + 1; ++level) {
        std::vector<size_t> next;
        for (size_t parentIndex : frontier) {
            for (int k = 0; k < branching[size_t(level - 2)]; ++k) {
                const int code = ++perLevel[size_t(level)];
                // The level shifts the start of the list, so that levels do not all begin with the
                // same area. From the 21st node of a level the areas repeat: on level 5, codes 1
                // and 21 both get "de Nómina", and only the code added to the name below tells
                // them apart.
                const char *area = kAreas[size_t(code - 1 + level * 3) % std::size(kAreas)];
                std::string name = std::string(kLevelNames[level - 1]) + " " + area;
                if (level >= 4)
                    name += " " + std::to_string(code);
                nodes.push_back({int(nodes.size()) + 1, nodes[parentIndex].id, level, code, name});
                next.push_back(nodes.size() - 1);
            }
        }
        frontier = std::move(next);
    }
    return nodes;
}

// Each node becomes two rows: its name in GN_NIVEL under level and code, and its place in the tree
// in GN_ANIVE under id and parent. COD_NIVE and NUM_NIVE join the two, so both rows must carry the
// same pair.
void insertTree(Database &db, int company, int tree, const char *ide,
                const std::vector<Node> &nodes)
{
    Inserter nivel(
        db, "GN_NIVEL",
        {"COD_EMPR", "COD_ARBO", "IDE_ARBO", "COD_NIVE", "NUM_NIVE", "NOM_NIVE", "IDE_NIVE"});
    Inserter anive(
        db, "GN_ANIVE",
        {"COD_EMPR", "COD_ARBO", "IDE_ARBO", "RMT_ANIV", "RMT_ANTE", "COD_NIVE", "NUM_NIVE"});
    for (const Node &n : nodes) {
        nivel({company, tree, ide, n.code, n.level, n.name, ide});
        anive({company, tree, ide, n.id, n.parent, n.code, n.level});
    }
}

} // namespace

bool load(Database &db, const std::string &password)
{
    // Checked before the database is touched, so an empty password throws even where the data is
    // already loaded.
    if (password.empty())
        throw std::runtime_error("los datos de demostración necesitan una clave para sus usuarios: "
                                 "--demo-password, ZUV_DEMO_PASSWORD o [demo] password");
    auto existing = db.query("SELECT COUNT(*) FROM GN_EMPRE");
    if (!existing.rows.empty() && existing.rows[0][0].toInt("n") > 0) {
        spdlog::info("La base de datos ya tiene empresas: no se cargan los datos de demostración");
        return false;
    }
    const std::string hash = passwords::hash(password);

    // One transaction for all the rows: a partly loaded set would already have a company, and the
    // next call would then return false at the count above.
    Transaction tx(db);
    Inserter empre(db, "GN_EMPRE",
                   {"COD_EMPR", "INI_EMPR", "NOM_EMPR", "BMP_REPO", "NIT_EMPR", "PAI_EMPR"});
    empre({1, "INDANDSA", "Industrias Andinas S.A.", Blob {png::demoLogo(0x1f, 0x4e, 0x8c, 0)},
           890903407.0, 169});
    empre({2, "COMPACIF", "Comercializadora del Pacífico Ltda.",
           Blob {png::demoLogo(0x2e, 0x8b, 0x57, 1)}, 900123456.0, 169});

    Inserter jedes(db, "NM_JEDES", {"COD_EMPR", "TIP_JEDE", "COD_JEDE", "NOM_JEDE"});
    for (size_t i = 0; i < std::size(kDesignationNames); ++i)
        jedes({1, "D", int(i + 1), kDesignationNames[i]});
    // Other kinds of designation that the assignments module must not offer.
    jedes({1, "C", 1, "Cargo Directivo"});
    // Codes start again at 1 for each type, so a designation is identified by TIP_JEDE together
    // with COD_JEDE, not by the code alone.
    jedes({1, "C", 2, "Cargo Operativo"});
    jedes({1, "P", 1, "Practicante Universitario"});
    jedes({1, "T", 1, "Trabajador Temporal en Misión"});
    // Takes every third name, so the same code means something else in company 2: code 2 is "Jefe
    // de Nómina" here and "Subgerente Financiero" in company 1.
    for (int i = 0; i < 12; ++i)
        jedes({2, "D", i + 1, kDesignationNames[size_t(i) * 3 % std::size(kDesignationNames)]});
    jedes({2, "C", 1, "Cargo Administrativo"});

    Inserter arbol(db, "GN_ARBOL", {"COD_EMPR", "COD_ARBO", "IDE_ARBO", "NOM_ARBO", "CAP_FIJA"});
    arbol({1, 1, "BI", "Estructura Organizacional 2024", "S"});
    arbol({1, 2, "BI", "Estructura Organizacional 2019", "N"});
    // This tree gets its heading only; no nodes are inserted for it below.
    arbol({1, 3, "CC", "Centros de Costo", "S"});
    arbol({2, 1, "BI", "Organigrama Comercial", "S"});

    // 1 + 3 + 6 + 12 + 24 + 48 + 48 = 142 nodes on seven levels.
    const auto active = buildTree({3, 2, 2, 2, 2, 1}, "Industrias Andinas");
    insertTree(db, 1, 1, "BI", active);
    // Node ids start at 1 in each tree, so RMT_ANIV means a node only together with the company
    // and the tree.
    insertTree(db, 1, 2, "BI", buildTree({2, 2}, "Industrias Andinas (2019)"));
    insertTree(db, 2, 1, "BI", buildTree({2, 2, 2}, "Comercializadora del Pacífico"));

    Inserter adesi(db, "NM_ADESI",
                   {"ACT_USUA", "ACT_HORA", "ACT_ESTA", "COD_EMPR", "TIP_JEDE", "COD_JEDE",
                    "COD_ARBO", "IDE_ARBO", "RMT_ANIV"});
    for (int i = 0; i < 25; ++i) {
        // Steps through the active tree five nodes at a time, from id 4 to id 124, which touches
        // levels 2 to 7 and repeats no node.
        const Node &n = active[size_t(i * 5 + 3) % active.size()];
        // The remainders keep each part in range, and days stop at 28 so that they exist in every
        // month. For i = 5 this is 2024-06-08 13:05.
        const double when =
            datetime::fromCivil(2024, 1 + i % 12, 1 + (i * 7) % 28, 8 + i % 9, (i * 13) % 60, 0);
        adesi({i % 4 == 0 ? "MGOMEZ" : "JPEREZ", DateTime {when}, i % 3 == 0 ? "M" : "A", 1, "D",
               i + 1, 1, "BI", n.id});
    }
    // Designations 1 to 6 go to nodes 2 to 7, which are the whole second and third levels of
    // company 2's tree.
    for (int i = 0; i < 6; ++i) {
        const double when = datetime::fromCivil(2024, 6, 3 + i, 9, 30, 0);
        adesi({"MGOMEZ", DateTime {when}, "A", 2, "D", i + 1, 1, "BI", 2 + i});
    }

    Inserter usuar(db, "ZU_USUAR", {"COD_USUA", "NOM_USUA", "TIP_USUA", "CLA_HASH"});
    usuar({"JPEREZ", "Juan Pérez Restrepo", "A", hash});
    usuar({"MGOMEZ", "María Gómez Salazar", "U", hash});
    Inserter usemp(db, "ZU_USEMP", {"COD_USUA", "COD_EMPR"});
    // JPEREZ is linked to both companies and MGOMEZ to company 2 alone, so the two users differ in
    // more than TIP_USUA.
    usemp({"JPEREZ", 1});
    usemp({"JPEREZ", 2});
    usemp({"MGOMEZ", 2});

    Inserter prpat(db, "GN_PRPAT", {"NOM_PROG", "NUM_ORDE", "PAT_PROG"});
    // One program has several paths, told apart by NUM_ORDE: an absolute one, one with a space in
    // a directory name and a bare file name.
    prpat({"ZArAradu", 1, "/opt/suite/modulos/libZArAradu.so"});
    prpat({"ZArAradu", 2, "/srv/programas compartidos/nomina/libZArAradu.so"});
    prpat({"ZArAradu", 3, "libZArAradu.so"});
    prpat({"DAzArova", 1, "/opt/suite/modulos/libZUvOzuri.so"});
    tx.commit();
    // Runs after the commit, so an exception here leaves the data loaded, and a later call returns
    // false.
    schema::analyze(db);
    spdlog::info("Datos de demostración cargados: 2 empresas, {} nodos en el árbol activo",
                 active.size());
    return true;
}

} // namespace srv::demo

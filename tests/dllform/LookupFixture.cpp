/*
 * Turns a list of designations into INSERT statements, starts a server with them and opens a
 * connection as the user it was set up with. The server has to start first, because the
 * connection's address, protocol and alias are read from it. Fields filled here get a plain
 * pointer to the fixture's connection, so they must not use it once the fixture is gone.
 */
#include "LookupFixture.h"

#include <suite/components/TQPField.h>
#include <suite/connection/SDCOMConnection.h>

#include <rtl/Strings.h>

#include <QString>

namespace {
const char *const kUser = "PRUEBA";
const char *const kPassword = "clave-de-prueba";
} // namespace

LookupFixture::LookupFixture(const std::vector<Designation> &designations, bool demo, bool postgres)
{
    ServerFixture::Options o;
    o.demo = demo;
    o.postgres = postgres;
    if (!demo)
        o.companies = {{1, "ACME", "Acme S.A."}, {2, "PACIF", "Pacífico Ltda."}};
    o.users = {{kUser, kPassword, "A", {1, 2}}};
    // Many rows per statement: a benchmark table of ten thousand loads in a moment.
    std::string insert;
    int inChunk = 0;
    // Closes the current chunk. With 1200 rows the statements hold 500, 500 and 200; the count
    // check keeps the last call from adding an empty one when the list is empty or a multiple of
    // 500.
    auto flush = [&] {
        if (inChunk > 0)
            o.sql.push_back(insert);
        insert.clear();
        inChunk = 0;
    };
    for (const Designation &d : designations) {
        insert += inChunk == 0
            ? "INSERT INTO NM_JEDES (COD_EMPR, TIP_JEDE, COD_JEDE, NOM_JEDE) VALUES "
            : ", ";
        insert += "(" + std::to_string(d.company) + ", "
            + rtl::quotedStr(QString::fromStdString(d.type)).toStdString() + ", "
            + std::to_string(d.code) + ", "
            + rtl::quotedStr(QString::fromStdString(d.name)).toStdString() + ")";
        if (++inChunk == 500)
            flush();
    }
    flush();
    m_server.start(o);

    auto connection = std::make_unique<SDCOMConnection>();
    SDCOMConnection::Settings s;
    s.server = QString::fromStdString(m_server.address());
    s.protocol = QString::fromStdString(m_server.protocol());
    s.alias = QString::fromStdString(m_server.alias());
    s.user = QString::fromLatin1(kUser);
    s.password = QString::fromLatin1(kPassword);
    connection->setSettings(s);
    connection->open();
    // Kept only once open() has returned; if it throws, the local pointer frees the connection and
    // the server member is destroyed too.
    m_connection = std::move(connection);
}

// Members go in reverse order of declaration, so the connection is destroyed before its server.
LookupFixture::~LookupFixture() = default;

std::string LookupFixture::lastStatement() const
{
    const auto sent = m_server.statements("DtsPTemporal");
    return sent.empty() ? std::string() : sent.back();
}

void LookupFixture::fillDesignationRequest(TQPField &field) const
{
    field.setObjectName(QStringLiteral("QPFldCOD_JEDE"));
    field.setConexion(connection());
    field.Variables = {QStringLiteral("COD_JEDE")};
    field.Destino = {QStringLiteral("COD_JEDE")};
    field.Titulos = {QStringLiteral("Código"), QStringLiteral("Nombre")};
    field.Titulo = QStringLiteral(" Lista de Designaciones");
    // Designations of another company or of a type other than D stay out of the list.
    field.SQL = {QStringLiteral("SELECT COD_JEDE, NOM_JEDE FROM NM_JEDES"),
                 QStringLiteral("WHERE COD_EMPR = 1"), QStringLiteral("  AND TIP_JEDE = 'D'")};
}

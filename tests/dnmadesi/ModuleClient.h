#pragma once

#include <DNmAdesi/TDtmNmAdesi.h>

#include <suite/connection/SDCOMConnection.h>

#include <memory>

// Logs in as the test user PRUEBA on a connection of its own, where s says (server, alias,
// protocol, deadline), and binds a new data module to it. The caller keeps both, declared after
// the server they reach, so that they go before it.
inline void connectModule(SDCOMConnection::Settings s, std::unique_ptr<SDCOMConnection> &con,
                          std::unique_ptr<TDtmNmAdesi> &dm)
{
    s.user = QStringLiteral("PRUEBA");
    s.password = QStringLiteral("clave-prueba");
    con = std::make_unique<SDCOMConnection>();
    con->setSettings(s);
    con->open();
    dm = std::make_unique<TDtmNmAdesi>();
    dm->enlazarConexion(con.get());
    dm->CodUsua = [] { return QStringLiteral("PRUEBA"); };
}

#pragma once

// What the form tests share: a server with a small company set-up of their own, and the user's
// way of answering the modal windows the form opens.

#include <QApplication>
#include <QString>
#include <QStringList>
#include <QTest>
#include <QTimer>
#include <QWidget>

#include <ServerFixture.h>

#include <functional>

namespace forma {

inline const char *kUsuario = "PRUEBA";
inline const char *kClave = "clave-prueba";

// Company 1: designations 10 and 20 of type D (and 30 of another type), an active tree 2 "BI"
// of three levels (100 > 200 > 300) and an old inactive tree 1; company 3: two active trees
// (8 inserted before 7) and one designation; company 4: no active tree. The designations' program
// has three paths, one of them with a blank inside.
inline ServerFixture::Options opciones()
{
    ServerFixture::Options o;
    o.companies = {{1, "ACME", "Acme Servicios S.A."},
                   {3, "TRES", "Industrias Tres Ltda."},
                   {4, "CUATRO", "Comercial Cuatro"}};
    o.users = {{kUsuario, kClave, "A", {1, 3, 4}}};
    o.sql = {
        "INSERT INTO NM_JEDES VALUES (1, 'D', 10, 'Jefe de Nómina')",
        "INSERT INTO NM_JEDES VALUES (1, 'D', 20, 'Analista de Personal')",
        "INSERT INTO NM_JEDES VALUES (1, 'C', 30, 'Cargo que no es designación')",
        "INSERT INTO NM_JEDES VALUES (3, 'D', 5, 'Gerente de Planta')",
        "INSERT INTO GN_ARBOL VALUES (1, 1, 'BI', 'Organigrama anterior', 'N')",
        "INSERT INTO GN_ARBOL VALUES (1, 2, 'BI', 'Organigrama 2024', 'S')",
        "INSERT INTO GN_ARBOL VALUES (3, 8, 'BI', 'Planta norte', 'S')",
        "INSERT INTO GN_ARBOL VALUES (3, 7, 'BI', 'Planta sur', 'S')",
        "INSERT INTO GN_NIVEL VALUES (1, 2, 'BI', 1, 1, 'Gerencia General', NULL)",
        "INSERT INTO GN_NIVEL VALUES (1, 2, 'BI', 10, 2, 'Finanzas', NULL)",
        "INSERT INTO GN_NIVEL VALUES (1, 2, 'BI', 11, 3, 'Contabilidad', NULL)",
        "INSERT INTO GN_ANIVE VALUES (1, 2, 'BI', 100, 0, 1, 1)",
        "INSERT INTO GN_ANIVE VALUES (1, 2, 'BI', 200, 100, 10, 2)",
        "INSERT INTO GN_ANIVE VALUES (1, 2, 'BI', 300, 200, 11, 3)",
        "INSERT INTO GN_NIVEL VALUES (3, 8, 'BI', 1, 1, 'Dirección Norte', NULL)",
        "INSERT INTO GN_ANIVE VALUES (3, 8, 'BI', 800, 0, 1, 1)",
        "INSERT INTO GN_NIVEL VALUES (3, 7, 'BI', 1, 1, 'Dirección Sur', NULL)",
        "INSERT INTO GN_ANIVE VALUES (3, 7, 'BI', 700, 0, 1, 1)",
        "INSERT INTO GN_ARBOL VALUES (4, 1, 'BI', 'Sin capa fija', 'N')",
        "INSERT INTO GN_PRPAT VALUES ('ZArAradu', 1, 'C:\\Orvane\\ZArAradu.exe')",
        "INSERT INTO GN_PRPAT VALUES ('ZArAradu', 2, 'C:\\Program Files\\Orvane\\ZArAradu.exe')",
        "INSERT INTO GN_PRPAT VALUES ('ZArAradu', 3, '/opt/orvane/ZArAradu')",
    };
    return o;
}

// Runs action on the next modal window once it shows, as a user answers it. The window is closed
// should the action leave it open, so that a failing check cannot hang the test.
inline void cuandoAbra(const std::function<void(QWidget *)> &action, int intentos = 500)
{
    QTimer::singleShot(0, [action, intentos] {
        QWidget *modal = QApplication::activeModalWidget();
        if (!modal) {
            if (intentos > 0)
                QTimer::singleShot(10, [action, intentos] { cuandoAbra(action, intentos - 1); });
            return;
        }
        if (!QTest::qWaitForWindowExposed(modal))
            qWarning("modal window not exposed: %s", qPrintable(modal->objectName()));
        action(modal);
        if (QApplication::activeModalWidget() == modal)
            modal->close();
    });
}

} // namespace forma

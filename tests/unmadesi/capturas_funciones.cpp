// Pictures of the history panel, the structure view with a search and page 1 of the structure
// listing, on a small company of the form tests, for the developer's eye.
// Usage: xvfb-run -a capturas_funciones FOLDER
#include "FormaFixture.h"

#include <DNmAdesi/TDtmNmAdesi.h>
#include <UNmAdesi/PanelHistorial.h>
#include <UNmAdesi/TFrmEstructura.h>
#include <UNmAdesi/TFrmImportar.h>
#include <UNmAdesi/TFrmNmAdesi.h>
#include <ZUvOzuri/UCrearPrograma.h>

#include <suite/context/HostServices.h>

#include <data/ClientDataSet.h>
#include <ui/MessageBox.h>

#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QProcess>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QToolButton>

#include <cstdio>
#include <cstdlib>

namespace {

// Gives the text's own buffer without copying it, so the pointer is good only while the string
// lives. Temporaries passed straight into a call last until that full expression ends, which
// covers the call; do not store the result.
const char16_t *w(const QString &text)
{
    return reinterpret_cast<const char16_t *>(text.utf16());
}

// Gives pending paints and timers time to finish before a picture is taken: 20 rounds of at least
// 10 ms, so about 200 ms or more.
void settle()
{
    for (int i = 0; i < 20; ++i) {
        QCoreApplication::processEvents();
        QTest::qWait(10);
    }
}

} // namespace

int main(int argc, char **argv)
{
    // A server binary already named in the environment wins; the built-in path is only the
    // default.
    if (!std::getenv("ZUV_SERVER_BIN"))
        ::setenv("ZUV_SERVER_BIN", ZUV_DEFAULT_SERVER_BIN, 1);
    QApplication app(argc, argv);
    const QDir out(argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("."));
    // Nobody is there to answer a box, so each message goes to stderr and is answered with Yes.
    HostServices::install({.showMessage = [](ui::MessageKind, const QString &text, unsigned) {
        std::fprintf(stderr, "mensaje: %s\n", qPrintable(text));
        return unsigned(ui::mbYes);
    }});
    ServerFixture server;
    auto o = forma::opciones();
    for (int i = 1; i <= 12; ++i) {
        // Spreads the twelve assignments over three nodes. The test for 4 comes first, so 4, 8 and
        // 12 go to 300; 3, 6 and 9 go to 100; the other six go to 200.
        const int nodo = i % 4 == 0 ? 300 : i % 3 == 0 ? 100 : 200;
        o.sql.push_back("INSERT INTO NM_JEDES VALUES (1, 'D', " + std::to_string(100 + i)
                        + ", 'Auxiliar de Nómina " + std::to_string(i) + "')");
        // Uses the same code, 100 + i, as the designation inserted just before, so each assignment
        // from 101 to 112 has its name.
        o.sql.push_back(
            "INSERT INTO NM_ADESI VALUES ('PRUEBA', '2024-01-02 10:00:00', 'A', 1, 'D', "
            + std::to_string(100 + i) + ", 2, 'BI', " + std::to_string(nodo) + ")");
    }
    o.sql.emplace_back("INSERT INTO GN_NIVEL VALUES (1, 2, 'BI', 12, 3, 'Tesorería', NULL)");
    // Node 400 is one of the targets of the changes made further down, so it has to be in the tree
    // before the server starts.
    o.sql.emplace_back("INSERT INTO GN_ANIVE VALUES (1, 2, 'BI', 400, 200, 12, 3)");
    o.sql.emplace_back("INSERT INTO GN_NIVEL VALUES (1, 2, 'BI', 13, 2, 'Logística', NULL)");
    o.sql.emplace_back("INSERT INTO GN_ANIVE VALUES (1, 2, 'BI', 500, 100, 13, 2)");
    server.start(o);

    // The strings built here are temporaries that live until the whole condition has been
    // evaluated, so the pointers from w() hold during the call. FrmNmAdesi and DtmNmAdesi are used
    // only after it succeeds.
    if (!QOpLoadDllW(0, w(QString::fromStdString(server.protocol())),
                     w(QString::fromStdString(server.alias())),
                     w(QString::fromStdString(server.address())),
                     w(QString::fromLatin1(forma::kUsuario)), w(QString::fromLatin1(forma::kClave)),
                     w(QStringLiteral("1")), w(QString()), w(QStringLiteral("1.0;2024-05-06")))) {
        std::fprintf(stderr, "no se cargó el módulo\n");
        return 1;
    }
    FrmNmAdesi->resize(900, 720);
    FrmNmAdesi->show();
    if (!QTest::qWaitForWindowExposed(FrmNmAdesi))
        return 1;
    data::ClientDataSet &qry = *DtmNmAdesi->QryNmAdesi;
    // Three changes of the first assignment through the form.
    for (int nodo : {300, 400, 100}) {
        // Each round is a full edit, set and save, so the history has three separate changes to
        // show.
        qry.edit();
        qry.fieldByName(QStringLiteral("RMT_ANIV"))->setAsInteger(nodo);
        FrmNmAdesi->save();
        QTest::qWait(20);
    }
    FrmNmAdesi->spbHistorial->click();
    settle();
    bool ok = FrmNmAdesi->grab().save(out.filePath(QStringLiteral("historial.png")));

    FrmNmAdesi->spbEstructura->click();
    TFrmEstructura *view = FrmNmAdesi->estructura();
    view->resize(820, 600);
    // Typed without the accent and in lower case, while the names are stored as "Auxiliar de
    // Nómina 1" and so on.
    QTest::keyClicks(view->findChild<QLineEdit *>(QStringLiteral("edtBuscar")),
                     QStringLiteral("nomina 1"));
    settle();
    // The picture is saved before ok is looked at, so an earlier failure does not skip the later
    // pictures but still reaches the exit code.
    ok = view->grab().save(out.filePath(QStringLiteral("estructura-busqueda.png"))) && ok;

    const QString pdf = out.filePath(QStringLiteral("estructura.pdf"));
    view->exportarPdf(pdf);
    // Renders page 1 alone at 80 dpi; -singlefile keeps the page number out of the file name.
    // execute() waits for the tool to end, so the PDF can be removed right after.
    ok = QProcess::execute(QStringLiteral("pdftoppm"),
                           {QStringLiteral("-png"), QStringLiteral("-r"), QStringLiteral("80"),
                            QStringLiteral("-f"), QStringLiteral("1"), QStringLiteral("-l"),
                            QStringLiteral("1"), QStringLiteral("-singlefile"), pdf,
                            out.filePath(QStringLiteral("estructura-pdf-pagina1"))})
            == 0
        && ok;
    QFile::remove(pdf);

    // The import preview of an edited export: good rows, and rows refused with their reason.
    QTemporaryDir tmp;
    const QString csv = tmp.filePath(QStringLiteral("asignaciones.csv"));
    {
        // The inner block closes the file, which flushes it, before the import window reads it.
        QFile f(csv);
        if (!f.open(QIODevice::WriteOnly))
            return 1;
        // The first row names the path 1, 10, 11, which is node 300 of tree 2. Further down, 99
        // has no designation, 20 comes a second time, 77 is no level code and abc is no number.
        f.write(QStringLiteral("Código Designación;Código de Arbol;Ident. de Arbol;"
                               "Código Nivel 1;Código Nivel 2;Código Nivel 3\n"
                               "101;2;BI;1;10;11\n102;2;BI;1;;\n20;2;BI;1;13;\n99;2;BI;1;10;\n"
                               "20;2;BI;1;10;\n103;2;BI;1;77;\nabc;2;BI;1;;\n")
                    .toUtf8());
    }
    std::unique_ptr<TFrmImportar> importar(FrmNmAdesi->Importar());
    importar->abrirArchivo(csv);
    importar->show();
    settle();
    ok = importar->grab().save(out.filePath(QStringLiteral("importar-vista-previa.png"))) && ok;
    // The window is destroyed before the module it came from is unloaded.
    importar.reset();
    QOpUnLoadDll();
    std::printf("%s\n", ok ? "ok" : "fallo");
    return ok ? 0 : 1;
}

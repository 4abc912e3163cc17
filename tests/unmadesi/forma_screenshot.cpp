// Pictures of the assignments form on the demo data and of a file dialog as the user meets them:
// the grid with its titles, the edit panel with its underlined access keys, Qt's own save dialog
// in Spanish, and the messages of a server outage (the failed save, the status panel, the offer to
// save again once the server is back, a save again that the server had already stored) and the
// tree button with the focus. Usage: xvfb-run -a forma_screenshot FOLDER
// (QT_QPA_PLATFORM=offscreen works too)
#include <DNmAdesi/TDtmNmAdesi.h>
#include <UNmAdesi/TFrmNmAdesi.h>
#include <ZUvOzuri/UCrearPrograma.h>

#include <suite/components/TOrvaneDBgrid.h>
#include <suite/components/TQNivel.h>
#include <suite/forms/ChangeSender.h>
#include <suite/forms/Reconnector.h>

#include <data/ClientDataSet.h>
#include <ui/DBEdit.h>
#include <ui/HandlerGuard.h>
#include <ui/Translations.h>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileDialog>
#include <QKeyEvent>
#include <QScrollArea>
#include <QTemporaryDir>
#include <QTimer>

#include <ServerFixture.h>

#include <cstdio>
#include <cstdlib>

namespace {

const char16_t *w(const QString &text)
{
    return reinterpret_cast<const char16_t *>(text.utf16());
}

bool save(QWidget *widget, const QDir &folder, const char *name)
{
    const QString path = folder.filePath(QString::fromLatin1(name));
    if (!widget->grab().save(path)) {
        std::fprintf(stderr, "no se pudo guardar %s\n", qPrintable(path));
        return false;
    }
    std::printf("%s\n", qPrintable(path));
    return true;
}

// Saves the next modal window once it shows, then closes it as Esc would.
void saveNextModal(const QDir &folder, const char *name, bool &ok, bool &done)
{
    QTimer::singleShot(100, [&folder, name, &ok, &done] {
        QWidget *modal = QApplication::activeModalWidget();
        if (!modal) {
            saveNextModal(folder, name, ok, done);
            return;
        }
        ok = save(modal, folder, name) && ok;
        modal->close();
        done = true;
    });
}

void waitFor(const bool &flag)
{
    QElapsedTimer t;
    t.start();
    while (!flag && t.elapsed() < 20000)
        QApplication::processEvents(QEventLoop::AllEvents, 50);
}

} // namespace

int main(int argc, char **argv)
{
    if (!std::getenv("ZUV_SERVER_BIN"))
        ::setenv("ZUV_SERVER_BIN", ZUV_DEFAULT_SERVER_BIN, 1);
    QApplication app(argc, argv);
    ui::installSpanish();
    const QDir folder(argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("."));
    try {
        ServerFixture fx;
        ServerFixture::Options o;
        o.demo = true;
        fx.start(o);
        const uint32_t id = QOpLoadDllW(
            0, w(QString::fromStdString(fx.protocol())), w(QString::fromStdString(fx.alias())),
            w(QString::fromStdString(fx.address())), w(QStringLiteral("JPEREZ")),
            w(QString::fromStdString(o.demoPassword)), w(QStringLiteral("1")), w(QString()),
            w(QStringLiteral("1.0;2024-05-06")));
        if (!id || !FrmNmAdesi) {
            std::fprintf(stderr, "el módulo no abrió su ventana\n");
            return 1;
        }
        FrmNmAdesi->show();
        bool ok = true;
        QTimer::singleShot(500, [&] {
            ok = save(FrmNmAdesi, folder, "forma.png") && ok;
            ok = save(FrmNmAdesi->DBGFrm, folder, "grilla.png") && ok;
            ok = save(FrmNmAdesi->ScBFrm, folder, "panel.png") && ok;
            // A folder of its own, with what an export folder holds.
            QTemporaryDir exportes;
            for (const char *f : {"asignaciones.csv", "asignaciones-2024.csv"}) {
                QFile file(QDir(exportes.path()).filePath(QString::fromLatin1(f)));
                file.open(QIODevice::WriteOnly);
            }
            QFileDialog dialog(FrmNmAdesi, QStringLiteral("Exportar a CSV"), exportes.path(),
                               QStringLiteral("Archivos CSV (*.csv)"));
            dialog.setOption(QFileDialog::DontUseNativeDialog);
            dialog.setAcceptMode(QFileDialog::AcceptSave);
            QTimer::singleShot(500, &dialog, [&] {
                ok = save(&dialog, folder, "dialogo.png") && ok;
                dialog.reject();
            });
            dialog.exec();

            // The server dies during an edit: the failed save, then the status panel.
            FrmNmAdesi->reconnector()->setInterval(500);
            data::ClientDataSet &qry = *DtmNmAdesi->QryNmAdesi;
            qry.next();
            const int nodo = qry.fieldByName(QStringLiteral("RMT_ANIV"))->asInteger();
            qry.prior();
            qry.edit();
            qry.fieldByName(QStringLiteral("RMT_ANIV"))->setAsInteger(nodo);
            fx.kill();
            bool shown = false;
            saveNextModal(folder, "caida_error.png", ok, shown);
            ui::guard([] { FrmNmAdesi->save(); }, FrmNmAdesi);
            waitFor(shown);
            ok = save(FrmNmAdesi->PnlStatus, folder, "caida_estado.png") && ok;
            // Back: the form offers to send the edit again.
            bool offered = false;
            saveNextModal(folder, "caida_recuperacion.png", ok, offered);
            fx.restart();
            waitFor(offered);
            ok = offered && ok;
            // Declined: the edit is still there. Had the server stored it just before it died,
            // saving it again says so instead of a conflict.
            const auto text = [&qry](const char *field) {
                return qry.fieldByName(QLatin1String(field))->asString().toStdString();
            };
            fx.exec("UPDATE NM_ADESI SET ACT_USUA = '" + text("ACT_USUA") + "', ACT_HORA = '"
                    + qry.fieldByName(QStringLiteral("ACT_HORA"))
                          ->asDateTime()
                          .toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz"))
                          .toStdString()
                    + "', ACT_ESTA = 'M', RMT_ANIV = " + text("RMT_ANIV") + " WHERE COD_EMPR = "
                    + text("COD_EMPR") + " AND TIP_JEDE = 'D' AND COD_JEDE = " + text("COD_JEDE"));
            bool told = false;
            saveNextModal(folder, "reintento_ya_grabado.png", ok, told);
            ui::guard([] { FrmNmAdesi->save(); }, FrmNmAdesi);
            waitFor(told);
            ok = told && ok;
            // The tree button reached with Tab from the last edit of the panel.
            FrmNmAdesi->activateWindow();
            bool active = false;
            QTimer::singleShot(300, [&active] { active = true; });
            waitFor(active);
            FrmNmAdesi->DBEdit3->setFocus();
            for (int i = 0; i < 2; ++i) {
                QKeyEvent tab(QEvent::KeyPress, Qt::Key_Tab, Qt::NoModifier);
                QApplication::sendEvent(QApplication::focusWidget(), &tab);
            }
            QApplication::processEvents();
            if (!FrmNmAdesi->QNivel1->hasFocus())
                std::fprintf(stderr, "el botón del árbol no tomó el foco\n");
            ok = save(FrmNmAdesi->ScBFrm, folder, "panel_boton_arbol.png") && ok;
            if (ChangeSender::isEditing(&qry)) {
                qry.cancel();
                qry.cancelUpdates();
            }
            QApplication::quit();
        });
        QApplication::exec();
        QOpUnLoadDll();
        return ok ? 0 : 1;
    } catch (const std::exception &e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
}

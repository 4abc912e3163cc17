// Pictures of the assignments form on the demo data and of a file dialog as the user meets them:
// the grid with its titles, the edit panel with its underlined access keys, Qt's own save dialog
// in Spanish. Usage: xvfb-run -a forma_screenshot FOLDER   (QT_QPA_PLATFORM=offscreen works too)
#include <UNmAdesi/TFrmNmAdesi.h>
#include <ZUvOzuri/UCrearPrograma.h>

#include <suite/components/TOrvaneDBgrid.h>

#include <ui/Translations.h>

#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QScrollArea>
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
            QFileDialog dialog(FrmNmAdesi, QStringLiteral("Exportar a CSV"), QDir::tempPath(),
                               QStringLiteral("Archivos CSV (*.csv)"));
            dialog.setOption(QFileDialog::DontUseNativeDialog);
            dialog.setAcceptMode(QFileDialog::AcceptSave);
            QTimer::singleShot(500, &dialog, [&] {
                ok = save(&dialog, folder, "dialogo.png") && ok;
                dialog.reject();
            });
            dialog.exec();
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

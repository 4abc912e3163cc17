// Shows the lookup dialog on the demo designations of company 1 and saves a picture of it; with a
// second name, also one with the focus in the value box, where Aceptar is not the default.
// Usage: xvfb-run -a captura_screenshot captura.png [valor.png]
// (QT_QPA_PLATFORM=offscreen works too)
#include "LookupFixture.h"

#include <DLLUFORM/TCaptura.h>

#include <suite/components/TQPField.h>

#include <ui/MessageBox.h>

#include <QApplication>
#include <QLineEdit>
#include <QTimer>

#include <cstdio>
#include <cstdlib>

int main(int argc, char **argv)
{
    if (!std::getenv("ZUV_SERVER_BIN"))
        ::setenv("ZUV_SERVER_BIN", ZUV_DEFAULT_SERVER_BIN, 1);
    QApplication app(argc, argv);
    const QString out = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("captura.png");
    const QString valueOut = argc > 2 ? QString::fromLocal8Bit(argv[2]) : QString();
    try {
        LookupFixture fx({}, true);
        Captura = new TCaptura;
        TQPField fld;
        fx.fillDesignationRequest(fld);
        bool saved = false;
        QTimer::singleShot(300, Captura, [&] {
            saved = Captura->grab().save(out);
            if (valueOut.isEmpty()) {
                Captura->reject();
                return;
            }
            Captura->activateWindow();
            Captura->findChild<QLineEdit *>(QStringLiteral("edtValor"))->setFocus();
            QTimer::singleShot(300, Captura, [&] {
                saved = saved && Captura->grab().save(valueOut);
                Captura->reject();
            });
        });
        AbrirCapturaCampo(&fld);
        delete Captura;
        if (!saved) {
            std::fprintf(stderr, "no se pudo guardar %s\n", qPrintable(out));
            return 1;
        }
        std::printf("%s\n", qPrintable(out));
        if (!valueOut.isEmpty())
            std::printf("%s\n", qPrintable(valueOut));
        return 0;
    } catch (const std::exception &e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
}

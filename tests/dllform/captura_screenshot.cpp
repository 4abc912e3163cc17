// Shows the lookup dialog on the demo designations of company 1 and saves a picture of it.
// Usage: xvfb-run -a captura_screenshot captura.png   (QT_QPA_PLATFORM=offscreen works too)
#include "LookupFixture.h"

#include <DLLUFORM/TCaptura.h>

#include <suite/components/TQPField.h>

#include <ui/MessageBox.h>

#include <QApplication>
#include <QTimer>

#include <cstdio>
#include <cstdlib>

int main(int argc, char **argv)
{
    if (!std::getenv("ZUV_SERVER_BIN"))
        ::setenv("ZUV_SERVER_BIN", ZUV_DEFAULT_SERVER_BIN, 1);
    QApplication app(argc, argv);
    const QString out = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("captura.png");
    try {
        LookupFixture fx({}, true);
        Captura = new TCaptura;
        TQPField fld;
        fx.fillDesignationRequest(fld);
        bool saved = false;
        QTimer::singleShot(300, Captura, [&] {
            saved = Captura->grab().save(out);
            Captura->reject();
        });
        AbrirCapturaCampo(&fld);
        delete Captura;
        if (!saved) {
            std::fprintf(stderr, "no se pudo guardar %s\n", qPrintable(out));
            return 1;
        }
        std::printf("%s\n", qPrintable(out));
        return 0;
    } catch (const std::exception &e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
}

#include "Translations.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QPointer>
#include <QTranslator>

namespace ui {

bool installSpanish()
{
    const QLocale system = QLocale::system();
    const QLocale spanish =
        system.language() == QLocale::Spanish ? system : QLocale(QLocale::Spanish);
    QLocale::setDefault(spanish);
    // One translator for the process, however many times a host or a test asks.
    static QPointer<QTranslator> translator;
    if (translator)
        return true;
    auto *qt = new QTranslator(QCoreApplication::instance());
    if (!qt->load(spanish, QStringLiteral("qtbase"), QStringLiteral("_"),
                  QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
        delete qt;
        return false;
    }
    QCoreApplication::installTranslator(qt);
    translator = qt;
    return true;
}

} // namespace ui

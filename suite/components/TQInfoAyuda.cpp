/*
 * Turns labels into links that launch a related program, by left click or by F1 in the label's
 * buddy control. Paths and key fields are registered through two separate calls that share one
 * entry per label in m_links, and watch() installs the event filters. eventFilter() finds the
 * label for an event and calls open(), which reads the current record's value and hands a request
 * to HostServices. Labels and buddies belong to the form; their entries are dropped when they are
 * destroyed.
 */
#include "TQInfoAyuda.h"

#include <suite/context/HostServices.h>

#include <data/ClientDataSet.h>
#include <data/DataSource.h>
#include <rtl/Variants.h>
#include <ui/HandlerGuard.h>
#include <ui/MessageBox.h>

#include <QEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>

namespace {

// The first path that names a program: the one a click opens.
QString programPath(const QStringList &paths)
{
    for (const QString &p : paths)
        if (!HostServices::programName(p).isEmpty())
            return p.trimmed();
    return QString();
}

} // namespace

TQInfoAyuda::TQInfoAyuda(QObject *owner)
    : QObject(owner)
{
}

TQInfoAyuda::~TQInfoAyuda()
{
    // The keys are raw pointers, but each one is still alive here: watch() arranges for an entry
    // to be removed when its label is destroyed.
    for (auto it = m_links.cbegin(); it != m_links.cend(); ++it)
        if (it.key())
            it.key()->removeEventFilter(this);
}

data::DataSource *TQInfoAyuda::dataSource() const
{
    if (m_dataSource)
        return m_dataSource;
    // The lookup is repeated on each call and not cached, so a data source created or replaced
    // later under the owner is still found.
    return parent() ? parent()->findChild<data::DataSource *>(QStringLiteral("dtsFrm")) : nullptr;
}

void TQInfoAyuda::AsignarEventosMouseDown(const QList<QLabel *> &labels, const QVariant &paths)
{
    QStringList list;
    // A variant that is not a list gives no paths; the label still becomes a link, and its tooltip
    // says that no information is available.
    for (const QVariant &item : paths.toList())
        list.append(rtl::varToString(item));
    for (QLabel *label : labels) {
        if (!label)
            continue;
        Link &link = m_links[label];
        // An entry just created by the lookup is empty in all three members. One already filled by
        // CrearLlavesInformacion() is being watched, so it must not be connected a second time.
        const bool fresh = link.paths.isEmpty() && link.keyField.isEmpty() && link.field.isEmpty();
        link.paths = list;
        if (fresh)
            watch(label);
        QFont font = label->font();
        font.setUnderline(true);
        label->setFont(font);
        label->setCursor(Qt::PointingHandCursor);
        QPalette palette = label->palette();
        palette.setColor(QPalette::WindowText, palette.color(QPalette::Link));
        label->setPalette(palette);
        const QString path = programPath(list);
        QString tip = path.isEmpty()
            ? tr("Sin información disponible")
            : tr("Ver información en %1").arg(HostServices::programName(path));
        // The F1 hint applies only to a label with a buddy. The ampersand is the shortcut marker
        // and is stripped from the visible name.
        if (label->buddy())
            tip += tr(" (F1 en %1)").arg(label->text().remove(QLatin1Char('&')));
        label->setToolTip(tip);
    }
}

void TQInfoAyuda::CrearLlavesInformacion(const QString &keyField, const QString &field,
                                         QLabel *label)
{
    if (!label)
        return;
    // This must be asked before the next line, since operator[] inserts the missing entry and
    // contains() would then be true.
    const bool known = m_links.contains(label);
    Link &link = m_links[label];
    // The paths are left alone, so this call and AsignarEventosMouseDown() can come in either
    // order.
    link.keyField = keyField;
    link.field = field;
    if (!known)
        watch(label);
}

// A click on the label opens its link; so does F1 in the control the label names, for whoever
// works with the keyboard alone.
void TQInfoAyuda::watch(QLabel *label)
{
    label->installEventFilter(this);
    // By the time destroyed() arrives the label part of the object is gone, so the pointer serves
    // only as a hash key and is not dereferenced.
    connect(label, &QObject::destroyed, this, [this, label] { m_links.remove(label); });
    QWidget *buddy = label->buddy();
    // If two labels name the same control, the first one watched keeps its F1.
    if (!buddy || m_buddies.contains(buddy))
        return;
    m_buddies.insert(buddy, label);
    buddy->installEventFilter(this);
    connect(buddy, &QObject::destroyed, this, [this, buddy] { m_buddies.remove(buddy); });
}

void TQInfoAyuda::open(QLabel *label)
{
    const auto it = m_links.constFind(label);
    if (it == m_links.cend())
        return;
    const Link &link = it.value();
    const QString path = programPath(link.paths);
    if (path.isEmpty()) {
        ui::showMessage(tr("No hay un programa de información para \"%1\".")
                            .arg(label->text().remove(QLatin1Char('&'))),
                        label->window());
        return;
    }

    HostServices::ProgramRequest request;
    request.program = HostServices::programName(path);
    request.path = path;
    request.keyField = link.keyField;
    data::DataSource *source = dataSource();
    data::ClientDataSet *dataSet = source ? source->dataSet() : nullptr;
    // Without a field, an open dataset or a record, the key value is left unset and the program is
    // launched all the same.
    if (!link.field.isEmpty() && dataSet && dataSet->active() && !dataSet->isEmpty())
        request.keyValue = dataSet->fieldByName(link.field)->asString();
    HostServices::launchProgram(request, label->window());
}

bool TQInfoAyuda::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::KeyPress) {
        auto *key = static_cast<QKeyEvent *>(event);
        QLabel *label = m_buddies.value(watched);
        // F1 counts only without Shift, Ctrl, Alt or Meta; the keypad flag is masked out because
        // it is no modifier the user holds.
        if (label && key->key() == Qt::Key_F1
            && (key->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier
            && m_links.contains(label)) {
            // Exceptions must not travel through Qt's event dispatch, so open() runs inside the
            // guard. Returning true then keeps the control from handling the same F1.
            ui::guard([&] { open(label); }, label->window());
            return true;
        }
    }
    if (event->type() == QEvent::MouseButtonPress) {
        auto *label = qobject_cast<QLabel *>(watched);
        auto *mouse = static_cast<QMouseEvent *>(event);
        // Other mouse buttons fall through to normal handling, so a context menu on the label
        // still works.
        if (label && mouse->button() == Qt::LeftButton && m_links.contains(label)) {
            ui::guard([&] { open(label); }, label->window());
            return true;
        }
    }
    return QObject::eventFilter(watched, event);
}

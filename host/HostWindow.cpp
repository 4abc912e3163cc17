#include "HostWindow.h"

#include "ModuleLibrary.h"

#include <suite/context/HostServices.h>

#include <ui/Application.h>
#include <ui/UserSettings.h>

#include <QCloseEvent>
#include <QLabel>
#include <QMenuBar>
#include <QScreen>
#include <QStatusBar>

namespace {
const QString kHostTitle = QStringLiteral("GESTION ADMON. REC. HUMANOS");
}

HostWindow::HostWindow(ModuleLibrary &module, QWidget *parent)
    : QMainWindow(parent)
    , m_module(module)
{
    setObjectName(QStringLiteral("HostWindow"));
    setWindowTitle(kHostTitle);
    m_container = new QWidget(this);
    m_container->setObjectName(QStringLiteral("ModuleContainer"));
    m_container->installEventFilter(this);
    setCentralWidget(m_container);

    QMenu *task = menuBar()->addMenu(QStringLiteral("&Tarea"));
    task->addAction(QStringLiteral("&Cerrar"), QKeySequence::Close, this, &QWidget::close);

    m_status = new QLabel(this);
    m_status->setObjectName(QStringLiteral("lblContexto"));
    statusBar()->addPermanentWidget(m_status);
    resize(760, 620);
}

HostWindow::~HostWindow()
{
    // The form is a child of the container: it must be freed by the module, not by Qt.
    unloadModule();
}

bool HostWindow::loadModule(const HostContext &context, QString *error)
{
    unloadModule();
    QStringList messages;
    // A failed load's message is the error this window reports.
    HostServices collecting = HostServices::installed();
    collecting.moduleError = [&messages](const QString &, const QString &message) {
        messages << message;
    };
    HostServices previous = HostServices::install(std::move(collecting));

    const WId containerId = m_container->winId();
    auto text = [](const QString &s) { return reinterpret_cast<const char16_t *>(s.utf16()); };
    const uint32_t formId = m_module.QOpLoadDllW(
        zuv_handle(containerId), text(context.protocol), text(context.alias), text(context.server),
        text(context.user), text(context.password), text(context.company), text(context.params),
        text(context.versionDate));
    HostServices::install(std::move(previous));

    QWidget *form = formId ? QWidget::find(WId(formId)) : nullptr;
    if (!form) {
        // A failed load leaves what it created before the error; the host unloads once per load.
        m_module.QOpUnLoadDll();
        *error = messages.isEmpty() ? QStringLiteral("El módulo no devolvió su ventana.")
                                    : messages.join(QLatin1Char('\n'));
        return false;
    }
    m_loaded = true;
    m_form = form;
    form->setParent(m_container);
    form->move(0, 0);
    form->show();
    setWindowTitle(form->windowTitle().isEmpty() ? kHostTitle : form->windowTitle());
    connect(form, &QWidget::windowTitleChanged, this,
            [this](const QString &title) { setWindowTitle(title); });
    m_context = context;
    // The bar names the company the form is on, which the user may change.
    m_tagObserver = ui::Application::instance().addTagObserver([this](qint32) { showContext(); });
    showContext();

    // The host's window starts where the user left it, else at the size the form was designed
    // for; within the screen either way.
    const auto settings = ui::userSettings();
    if (settings
        && restoreGeometry(settings->value(QStringLiteral("ventana/geometria")).toByteArray()))
        fitToScreen(size());
    else
        fitToScreen(form->size() + (size() - m_container->size()));
    forwardSize();
    return true;
}

void HostWindow::showContext()
{
    const qint32 company = ui::Application::instance().tag();
    m_status->setText(QStringLiteral("%1  %2  %3  empresa %4")
                          .arg(m_context.server, m_context.alias, m_context.user,
                               company ? QString::number(company) : m_context.company));
}

void HostWindow::fitToScreen(QSize wanted)
{
    QScreen *s = screen();
    if (!s)
        return;
    const QRect free = s->availableGeometry();
    // Before the first show the frame is unknown; a title bar and borders are about this much.
    QSize frame = frameGeometry().size() - geometry().size();
    if (!isVisible() || frame.isEmpty())
        frame = frame.expandedTo(QSize(16, 48));
    resize(wanted.boundedTo(free.size() - frame));
    QPoint at = frameGeometry().topLeft();
    at.setX(qBound(free.left(), at.x(), free.right() - width() - frame.width() + 1));
    at.setY(qBound(free.top(), at.y(), free.bottom() - height() - frame.height() + 1));
    move(at);
}

void HostWindow::unloadModule()
{
    if (!m_loaded)
        return;
    m_loaded = false;
    ui::Application::instance().removeTagObserver(m_tagObserver);
    m_tagObserver = 0;
    if (m_form)
        disconnect(m_form, nullptr, this, nullptr);
    m_module.QOpUnLoadDll();
    // Should the module have left its form behind, it must not die with the container.
    if (m_form) {
        m_form->hide();
        m_form->setParent(nullptr);
    }
    m_form = nullptr;
    setWindowTitle(kHostTitle);
}

void HostWindow::closeEvent(QCloseEvent *event)
{
    // The form's close handling may keep it open (unsaved changes the user wants to review).
    if (m_loaded && m_form && !m_form->close()) {
        event->ignore();
        return;
    }
    if (const auto settings = ui::userSettings())
        settings->setValue(QStringLiteral("ventana/geometria"), saveGeometry());
    unloadModule();
    event->accept();
}

bool HostWindow::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_container && event->type() == QEvent::Resize)
        forwardSize();
    return QMainWindow::eventFilter(watched, event);
}

void HostWindow::forwardSize()
{
    if (m_loaded)
        m_module.CambiarTamano(m_container->width(), m_container->height());
}

#include <ui/Application.h>

#include <QLabel>
#include <QPointer>
#include <QScreen>
#include <QTest>

#include <HostWindow.h>
#include <ModuleLibrary.h>

class tst_HostWindow : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void embedsResizesAndUnloads();
    void failedLoadIsReported();

private:
    ModuleLibrary m_module;
    HostContext m_context;
};

void tst_HostWindow::initTestCase()
{
    QVERIFY2(m_module.open(QStringLiteral(STANDIN_MODULE)), qPrintable(m_module.errorString()));
    m_context.server = QStringLiteral("127.0.0.1:1");
    m_context.alias = QStringLiteral("main");
    m_context.user = QStringLiteral("JPEREZ");
    m_context.password = QStringLiteral("x");
    m_context.company = QStringLiteral("1");
}

void tst_HostWindow::embedsResizesAndUnloads()
{
    HostWindow window(m_module);
    window.show();
    QString error;
    QVERIFY2(window.loadModule(m_context, &error), qPrintable(error));
    QPointer<QWidget> form = window.moduleWindow();
    QVERIFY(form);
    QCOMPARE(form->objectName(), QStringLiteral("StandInForm"));
    // The module got the container's window and its form lives inside it.
    QCOMPARE(form->property("host").value<quintptr>(), quintptr(window.container()->winId()));
    QCOMPARE(form->parentWidget(), window.container());
    QVERIFY(form->isVisible());
    QCOMPARE(window.windowTitle(), QStringLiteral("Módulo de prueba"));
    // The host starts at the form's size, and every resize of its window reaches the module.
    QCOMPARE(window.container()->size(), QSize(500, 300));
    window.resize(window.width() + 140, window.height() + 60);
    QTRY_COMPARE(form->property("lastResize").toSize(), window.container()->size());
    QCOMPARE(form->size(), window.container()->size());

    // The status bar follows the company the form changes to.
    auto *status = window.findChild<QLabel *>(QStringLiteral("lblContexto"));
    QVERIFY(status->text().endsWith(QStringLiteral("empresa 1")));
    ui::Application::instance().setTag(2);
    QVERIFY2(status->text().endsWith(QStringLiteral("empresa 2")), qPrintable(status->text()));
    // The whole window, frame included, lies within the screen's free area.
    QVERIFY(window.screen()->availableGeometry().contains(window.frameGeometry()));

    window.close();
    QVERIFY(!window.isLoaded());
    QVERIFY(!form); // freed by the module's unload, not left to the container
}

void tst_HostWindow::failedLoadIsReported()
{
    HostWindow window(m_module);
    HostContext refused = m_context;
    refused.user = QStringLiteral("RECHAZADO");
    QString error;
    QVERIFY(!window.loadModule(refused, &error));
    QVERIFY(!error.isEmpty());
    QVERIFY(!window.isLoaded());
    QVERIFY(!window.moduleWindow());
}

QTEST_MAIN(tst_HostWindow)
#include "tst_hostwindow.moc"

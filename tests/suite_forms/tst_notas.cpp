#include <suite/components/TQNotas.h>

#include <data/ClientDataSet.h>
#include <data/DataSource.h>

#include <QApplication>
#include <QDialog>
#include <QPlainTextEdit>
#include <QTest>
#include <QTimer>

#include <FakeServer.h>

// Notes belong to the record under the cursor: each row keeps its own, kept by its key fields.
class TstNotas : public QObject
{
    Q_OBJECT
private slots:
    void notaPorRegistro();
};

namespace {
void escribir(const QString &text, bool aceptar)
{
    QTimer::singleShot(0, [text, aceptar] {
        auto *dialog = qobject_cast<QDialog *>(QApplication::activeModalWidget());
        QVERIFY(dialog);
        auto *memo = dialog->findChild<QPlainTextEdit *>("MemNota");
        memo->selectAll();
        QTest::keyClicks(memo, text);
        aceptar ? dialog->accept() : dialog->reject();
    });
}
} // namespace

void TstNotas::notaPorRegistro()
{
    FakeServer server;
    server.packet =
        FakeServer::designations({{25, QStringLiteral("Jefe")}, {30, QStringLiteral("Analista")}});
    data::ClientDataSet ds;
    ds.setRemoteServer(&server);
    ds.setProviderName(QStringLiteral("DtsPTemporal"));
    ds.addField(QStringLiteral("COD_JEDE"), data::FieldType::Integer)
        ->setProviderFlags(data::pfInKey | data::pfInWhere);
    ds.addField(QStringLiteral("NOM_JEDE"), data::FieldType::String, 60);
    ds.open();
    data::DataSource source;
    source.setDataSet(&ds);
    QWidget window;
    TQNotas notas(&window);
    notas.Forma = QStringLiteral("FrmPrueba");
    notas.TituloForma = QStringLiteral("Prueba");
    notas.setDataSource(&source);
    window.show();

    escribir(QStringLiteral("revisar sueldo"), true);
    QTest::mouseClick(&notas, Qt::LeftButton);
    ds.next();
    escribir(QStringLiteral("no se guarda"), false);
    QTest::mouseClick(&notas, Qt::LeftButton);
    QCOMPARE(notas.claveActual(), QStringLiteral("30"));
    QCOMPARE(notas.nota(QStringLiteral("30")), QString());
    QCOMPARE(notas.nota(QStringLiteral("25")), QStringLiteral("revisar sueldo"));
    // Another form's notes are its own.
    TQNotas otra(&window);
    otra.Forma = QStringLiteral("FrmOtra");
    QCOMPARE(otra.nota(QStringLiteral("25")), QString());
}

QTEST_MAIN(TstNotas)
#include "tst_notas.moc"

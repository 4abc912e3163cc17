#pragma once

#include <QDateTime>
#include <QList>
#include <QObject>
#include <QString>

class QWidget;

namespace data {
class ClientDataSet;
}

// The log of what a form did to its dataset in this session: every insert, change and delete
// sent to the server, with the user, the record's key and whether the server applied it or why it
// refused. It lets the user see what has been saved; it is kept in memory, not written anywhere.
class TQDatasetLog : public QObject
{
    Q_OBJECT
public:
    struct Entrada
    {
        QDateTime cuando;
        QString usuario;
        QString operacion; // "Inserción", "Modificación", "Borrado"
        QString clave;
        QString resultado; // "Aplicado" or the server's reason
    };

    explicit TQDatasetLog(QObject *parent = nullptr);
    ~TQDatasetLog() override;

    void registrar(const QString &operacion, const QString &clave, const QString &resultado);
    // The current record's key as the log names it ("COD_EMPR=1, TIP_JEDE=D, COD_JEDE=26"), or
    // with the fields' labels for the user ("Empresa 1, Tipo D, Código Designación 26").
    static QString claveDe(const data::ClientDataSet &ds, bool etiquetas = false);
    const QList<Entrada> &entradas() const { return m_entradas; }
    void limpiar() { m_entradas.clear(); }
    // Entries kept at most; the oldest go first.
    static constexpr int kMaximo = 1000;

    void mostrar(QWidget *parent);

private:
    QList<Entrada> m_entradas;
};

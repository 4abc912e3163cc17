#pragma once

#include <data/DataSource.h>

#include <QDateTime>
#include <QVariantList>
#include <QWidget>

class QLabel;
class QPushButton;
class QTableWidget;

namespace data {
class RemoteServer;
}

// The "Historial" panel beside the record: who changed the current assignment, when, and each
// datum from what to what, with the names of the designation and the nodes. Follows the form's
// data source and reads the history anew (one server call) after every move and every save.
class PanelHistorial : public QWidget, public data::DataLink
{
    Q_OBJECT
public:
    struct Linea
    {
        QDateTime hora;
        QString usuario;
        QString movimiento; // Alta, Modificación, Baja
        QString dato;
        QString antes;
        QString despues;
    };

    explicit PanelHistorial(QWidget *parent = nullptr);
    ~PanelHistorial() override;

    void setConexion(data::RemoteServer *servidor) { m_servidor = servidor; }
    void setDataSource(data::DataSource *source);

    // Reads the history of the data source's current record now.
    void recargar();
    const QList<Linea> &lineas() const { return m_lineas; }
    static QStringList titulos();
    // Writes the lines as the grid's export does (CSV or XLSX by the name's ending).
    void exportarA(const QString &path);
    QVariantList fila(int i) const;

    // Reads the history of one assignment: one line per datum that changed, oldest first.
    static QList<Linea> leer(data::RemoteServer &servidor, int empresa, const QString &tipo,
                             int designacion);

protected:
    void dataSetChanged() override { programar(); }
    void dataSetScrolled(int) override { programar(); }
    void activeChanged(bool) override { programar(); }
    void showEvent(QShowEvent *event) override;

private:
    void programar();
    void exportar();

    data::RemoteServer *m_servidor = nullptr;
    QList<Linea> m_lineas;
    QTableWidget *m_tabla = nullptr;
    QLabel *m_titulo = nullptr;
    bool m_programado = false;
};

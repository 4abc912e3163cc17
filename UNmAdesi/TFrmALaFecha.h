#pragma once

#include <QDateTime>
#include <QWidget>

#include <memory>

class ListadoReporte;
class QDateTimeEdit;
class QLabel;
class QTableWidget;

namespace data {
class RemoteServer;
}

// "Ver a la fecha...": the company's assignments as they stood at a chosen date and time, rebuilt
// by the server from the history. Read-only; printable through the report engine.
class TFrmALaFecha : public QWidget
{
    Q_OBJECT
public:
    TFrmALaFecha(data::RemoteServer &servidor, int empresa, QWidget *parent = nullptr);
    ~TFrmALaFecha() override;

    // Reads the list as it stood at that moment.
    void ver(const QDateTime &momento);
    int filas() const;
    // The texts of one row: designation with its name, tree, identifier, node, user, date, state.
    QStringList fila(int i) const;
    std::unique_ptr<ListadoReporte> listado() const;
    void vistaPrevia();

private:
    data::RemoteServer &m_servidor;
    int m_empresa;
    QDateTime m_momento;
    QList<QStringList> m_filas;
    QDateTimeEdit *m_fecha = nullptr;
    QTableWidget *m_tabla = nullptr;
    QLabel *m_resumen = nullptr;
    std::unique_ptr<ListadoReporte> m_listado;
};

#pragma once

#include <DNmAdesi/EstructuraAsignaciones.h>

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

namespace data {
class ClientDataSet;
class RemoteServer;
}

// Import of assignments from a sheet with the columns the grid's export writes: "Código
// Designación", "Código de Arbol", "Ident. de Arbol" and "Código Nivel 1".."Código Nivel 7" (the
// node is the one of the active tree whose levels carry those codes); other columns are ignored.
// revisar() checks every row; aplicar() sends the accepted rows in one ApplyUpdates.
class ImportacionAsignaciones
{
public:
    struct Fila
    {
        int linea = 0;        // line of the sheet, 1 = the titles
        int designacion = -1; // COD_JEDE
        int nodo = -1;        // RMT_ANIV
        QString descripcion;  // designation and node path as a user reads them
        QString motivo;       // empty: the row can be imported
        bool nueva = true;    // no assignment of that designation yet
        bool aceptada = false;
        QString error; // what the server answered, after aplicar()
    };

    ImportacionAsignaciones(data::RemoteServer &servidor, int empresa);
    ~ImportacionAsignaciones();

    // Reads the company's tree, designations and assignments, and checks every row.
    void revisar(const QList<QStringList> &hoja);
    QList<Fila> &filas() { return m_filas; }
    const QList<Fila> &filas() const { return m_filas; }

    // Sends the accepted rows (aceptada) in one ApplyUpdates; todoONada: the first refusal keeps
    // everything out. progreso(hechas, total) is called while the changes are prepared. Returns
    // the rows written.
    int aplicar(bool todoONada, const QString &usuario,
                const std::function<void(int, int)> &progreso = {});

private:
    data::RemoteServer &m_servidor;
    int m_empresa;
    EstructuraAsignaciones m_estructura;
    QHash<int, QString> m_designaciones;
    QList<Fila> m_filas;
    std::unique_ptr<data::ClientDataSet> m_actuales;
};

#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include <memory>

namespace report {
class Report;
}

// A plain listing printed through the report engine: a title and column heads on every page, one
// band per row, the page number at the foot. The structure view and the list at a past moment use
// it for their preview, print and PDF.
class ListadoReporte
{
public:
    struct Columna
    {
        QString titulo;
        double ancho = 30; // millimetres
        bool derecha = false;
    };

    ListadoReporte(const QString &titulo, const QList<Columna> &columnas);
    ~ListadoReporte();

    // One row: a text per column; sangria indents the first column by that many steps.
    void agregarFila(const QStringList &valores, int sangria = 0);
    int filas() const;

    // The report over the rows, prepared anew on each call.
    report::Report &reporte();

private:
    class Filas;
    std::unique_ptr<Filas> m_filas;
    std::unique_ptr<report::Report> m_reporte;
};

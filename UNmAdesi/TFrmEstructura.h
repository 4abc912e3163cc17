#pragma once

#include <DNmAdesi/EstructuraAsignaciones.h>

#include <QWidget>

#include <memory>

class ListadoReporte;

class EstructuraModelo;
class QLabel;
class QLineEdit;
class QListWidget;
class QTreeView;

namespace data {
class RemoteServer;
}

// The structure view: the company's active tree with the designations assigned at every node,
// the counts and the vacant nodes; a search by code or name with the path to each hit. A double
// click on a designation, or Enter on it, reports it, so that the form can select that assignment.
class TFrmEstructura : public QWidget
{
    Q_OBJECT
public:
    explicit TFrmEstructura(QWidget *parent = nullptr);
    ~TFrmEstructura() override;

    // Reads the company's structure anew (two statements) and shows it.
    void cargar(data::RemoteServer &server, int empresa);
    const EstructuraAsignaciones &estructura() const { return m_estructura; }
    int empresa() const { return m_empresa; }

    // Searches as a keystroke in the search box does; shows the hits and selects the first.
    void buscar(const QString &texto);

    // The indented listing with the counts, level by level, as it prints.
    std::unique_ptr<ListadoReporte> listado() const;
    // Shows the listing in the report's preview (print and PDF from there).
    void vistaPrevia();
    void exportarPdf(const QString &path);

    // The hits shown at most; beyond, the list says how many more there are.
    static constexpr int kMaxHallazgosVisibles = 500;

signals:
    void designacionElegida(int codJede);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void irAHallazgo(int fila);
    void dobleClic(const QModelIndex &index);

    EstructuraAsignaciones m_estructura;
    int m_empresa = 0;
    std::unique_ptr<ListadoReporte> m_listado; // alive while its preview is open
    EstructuraModelo *m_modelo = nullptr;
    QVector<EstructuraAsignaciones::Hallazgo> m_hallazgos;
    QLineEdit *m_buscar = nullptr;
    QTreeView *m_arbol = nullptr;
    QListWidget *m_lista = nullptr;
    QLabel *m_resumen = nullptr;
};

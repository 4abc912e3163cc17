#pragma once

#include <QDialog>

#include <functional>

class NivelArbol;
class NivelArbolModel;
class NivelBusquedaModel;
class QLabel;
class QLineEdit;
class QListView;
class QModelIndex;
class QPushButton;
class QTreeView;

// The tree picker's window: the tree with each node's code, name and level, and a search box
// whose hits show their path of ancestors. Enter or a double click takes the current node, Esc
// leaves without one; Down in the search box goes to the hits.
class TFrmNiveles : public QDialog
{
    Q_OBJECT
public:
    TFrmNiveles(const NivelArbol &arbol, QWidget *parent = nullptr);
    ~TFrmNiveles() override;

    void setSeleccionable(std::function<bool(int nodeIndex)> rule, const QString &motivo);
    // Makes the node with this RMT_ANIV current (expanding its ancestors); false when unknown.
    bool seleccionarNodo(int nodo);
    // The node taken when the dialog was accepted, as an index into the tree, or -1.
    int nodoElegido() const { return m_elegido; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void buscar(const QString &text);
    void irAHit(const QModelIndex &hit);
    void aceptarNodo(int nodeIndex);
    void aceptarActual();
    void actualizarEstado();

    const NivelArbol &m_arbol;
    NivelArbolModel *m_modelo;
    NivelBusquedaModel *m_hits;
    QLineEdit *m_buscar;
    QTreeView *m_arbolView;
    QListView *m_hitsView;
    QLabel *m_estado;
    QLabel *m_camino;
    QPushButton *m_aceptar;
    QPushButton *m_cancelar;
    QString m_motivo;
    int m_elegido = -1;
};

#pragma once

#include <QString>
#include <QToolButton>

namespace data {
class RemoteServer;
}

// The tree-level picker button. EjecutarFrmNiveles loads the company's tree through the provider
// Proveedor of the connection DataBaseName in one statement and shows it in a modal picker; it
// returns when the user has taken a node or given up, and leaves the outcome in Seleccionado and
// NodoSeleccionado.
//
// Modo: 1 any node may be taken; 2 only nodes without children. NivelCaptura: 0 any level,
// otherwise only nodes of that level number. The nodes that cannot be taken show greyed.
class TQNivel : public QToolButton
{
    Q_OBJECT
public:
    explicit TQNivel(QWidget *parent = nullptr);
    ~TQNivel() override;

    data::RemoteServer *DataBaseName = nullptr;
    QString Proveedor;
    int Modo = 1;
    int NivelCaptura = 0;
    bool Seleccionado = false;
    int NodoSeleccionado = 0;

    void EjecutarFrmNiveles(int company, int treeCode, const QString &identifier);

    // The statement the picker sends for a tree.
    static QString treeStatement(int company, int treeCode, const QString &identifier);

protected:
    // Flat as it is, the button shows when the keyboard is on it.
    void paintEvent(QPaintEvent *event) override;
};

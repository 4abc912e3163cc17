/*
 * Runs one modal pick of a tree node: a joined query is read into a LevelTree, the tree is shown
 * in a dialog, and the outcome is left in public members for the caller to read. The settings are
 * read during the call, so the connection, the provider, the mode and the level have to be set
 * before it. The dataset goes away as soon as the tree is loaded, while the tree lives as long as
 * the dialog that shows it.
 */
#include "TQNivel.h"

#include <suite/components/LevelTree.h>
#include <suite/forms/TFrmNiveles.h>

#include <data/ClientDataSet.h>
#include <rtl/Exceptions.h>
#include <rtl/Strings.h>
#include <ui/FocusFrame.h>

#include <QApplication>

TQNivel::TQNivel(QWidget *parent)
    : QToolButton(parent)
{
    setAutoRaise(true);
    setFocusPolicy(Qt::TabFocus);
    setToolTip(tr("Seleccionar un nivel del árbol"));
}

TQNivel::~TQNivel() = default;

QString TQNivel::treeStatement(int company, int treeCode, const QString &identifier)
{
    return QStringLiteral("select a.rmt_aniv, a.rmt_ante, b.num_nive, b.cod_nive, b.nom_nive "
                          "from gn_anive a, gn_nivel b "
                          "where a.cod_empr = b.cod_empr and a.cod_arbo = b.cod_arbo "
                          "and a.ide_arbo = b.ide_arbo and a.cod_nive = b.cod_nive "
                          "and a.num_nive = b.num_nive and a.cod_empr = ")
        + QString::number(company) + QStringLiteral(" and a.cod_arbo = ")
        + QString::number(treeCode) + QStringLiteral(" and a.ide_arbo = ")
        + rtl::quotedStr(identifier) + QStringLiteral(" order by b.num_nive, b.cod_nive");
}

void TQNivel::EjecutarFrmNiveles(int company, int treeCode, const QString &identifier)
{
    // Cleared before the checks, so that after an exception or a cancelled dialog the caller does
    // not find an earlier pick here.
    Seleccionado = false;
    NodoSeleccionado = 0;
    if (!DataBaseName)
        throw rtl::Error(tr("El selector de niveles no tiene una conexión asignada"));
    if (Proveedor.isEmpty())
        throw rtl::Error(tr("El selector de niveles no tiene un proveedor asignado"));

    LevelTree tree;
    {
        data::ClientDataSet rows;
        rows.setRemoteServer(DataBaseName);
        rows.setProviderName(Proveedor);
        rows.setCommandText(treeStatement(company, treeCode, identifier));
        rows.open();
        tree.load(rows);
    }

    QWidget *owner = window();
    // A hidden window does not serve as the dialog's parent; the active window takes its place.
    TFrmNiveles dialog(tree, owner && owner->isVisible() ? owner : QApplication::activeWindow());
    dialog.setWindowTitle(tr("Niveles del Arbol %1 %2").arg(treeCode).arg(identifier));
    const int mode = Modo;
    const int level = NivelCaptura;
    if (mode == 2 || level > 0) {
        QString reason = mode == 2 ? tr("Solo puede seleccionar un nivel sin dependencias.")
                                   : tr("Solo puede seleccionar niveles del nivel %1.").arg(level);
        // The test holds the tree by reference, which works because the tree is declared before
        // the dialog and so is destroyed after it.
        dialog.setSelectable(
            [&tree, mode, level](int i) {
                const LevelTree::Node &n = tree.node(i);
                // Both limits apply together: with Modo 2 and NivelCaptura 3, a childless node of
                // level 3 passes, while one of level 2 or one with children does not.
                return (mode != 2 || n.children.isEmpty()) && (level <= 0 || n.level == level);
            },
            reason);
    }
    // The dialog gives an index into the tree; the caller gets the node number stored there, not
    // the index.
    if (dialog.exec() == QDialog::Accepted && dialog.chosenNode() >= 0) {
        Seleccionado = true;
        NodoSeleccionado = tree.node(dialog.chosenNode()).node;
    }
}

void TQNivel::paintEvent(QPaintEvent *event)
{
    QToolButton::paintEvent(event);
    if (hasFocus())
        ui::paintFocusFrame(*this);
}

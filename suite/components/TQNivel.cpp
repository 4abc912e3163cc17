#include "TQNivel.h"

#include <suite/components/NivelArbol.h>
#include <suite/forms/TFrmNiveles.h>

#include <data/ClientDataSet.h>
#include <rtl/Exceptions.h>
#include <rtl/Strings.h>

#include <QApplication>

TQNivel::TQNivel(QWidget *parent)
    : QToolButton(parent)
{
    setAutoRaise(true);
    setFocusPolicy(Qt::TabFocus);
    setToolTip(tr("Seleccionar un nivel del árbol"));
}

TQNivel::~TQNivel() = default;

QString TQNivel::sentenciaArbol(int empresa, int codigoArbol, const QString &identificador)
{
    return QStringLiteral("select a.rmt_aniv, a.rmt_ante, b.num_nive, b.cod_nive, b.nom_nive "
                          "from gn_anive a, gn_nivel b "
                          "where a.cod_empr = b.cod_empr and a.cod_arbo = b.cod_arbo "
                          "and a.ide_arbo = b.ide_arbo and a.cod_nive = b.cod_nive "
                          "and a.num_nive = b.num_nive and a.cod_empr = ")
        + QString::number(empresa) + QStringLiteral(" and a.cod_arbo = ")
        + QString::number(codigoArbol) + QStringLiteral(" and a.ide_arbo = ")
        + rtl::quotedStr(identificador) + QStringLiteral(" order by b.num_nive, b.cod_nive");
}

void TQNivel::EjecutarFrmNiveles(int empresa, int codigoArbol, const QString &identificador)
{
    Seleccionado = false;
    NodoSeleccionado = 0;
    if (!DataBaseName)
        throw rtl::Error(tr("El selector de niveles no tiene una conexión asignada"));
    if (Proveedor.isEmpty())
        throw rtl::Error(tr("El selector de niveles no tiene un proveedor asignado"));

    NivelArbol arbol;
    {
        data::ClientDataSet rows;
        rows.setRemoteServer(DataBaseName);
        rows.setProviderName(Proveedor);
        rows.setCommandText(sentenciaArbol(empresa, codigoArbol, identificador));
        rows.open();
        arbol.cargar(rows);
    }

    QWidget *owner = window();
    TFrmNiveles dialog(arbol, owner && owner->isVisible() ? owner : QApplication::activeWindow());
    dialog.setWindowTitle(tr("Niveles del Arbol %1 %2").arg(codigoArbol).arg(identificador));
    const int modo = Modo;
    const int nivel = NivelCaptura;
    if (modo == 2 || nivel > 0) {
        QString motivo = modo == 2 ? tr("Solo puede seleccionar un nivel sin dependencias.")
                                   : tr("Solo puede seleccionar niveles del nivel %1.").arg(nivel);
        dialog.setSeleccionable(
            [&arbol, modo, nivel](int i) {
                const NivelArbol::Nodo &n = arbol.nodo(i);
                return (modo != 2 || n.hijos.isEmpty()) && (nivel <= 0 || n.nivel == nivel);
            },
            motivo);
    }
    if (dialog.exec() == QDialog::Accepted && dialog.nodoElegido() >= 0) {
        Seleccionado = true;
        NodoSeleccionado = arbol.nodo(dialog.nodoElegido()).nodo;
    }
}

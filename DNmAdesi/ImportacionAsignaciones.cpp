/*
 * Imports designation assignments from a sheet in two steps. revisar checks each row against
 * freshly read server data and records either a reason for refusal or the node to assign, writing
 * nothing. aplicar then edits the dataset that revisar left open, sends the accepted rows in one
 * update and returns how many were written. The rows in m_filas link both steps: the review fills
 * motivo and aceptada, the update fills error. aplicar therefore needs a completed revisar before
 * it.
 */
#include "ImportacionAsignaciones.h"

#include <data/ClientDataSet.h>
#include <data/RemoteServer.h>
#include <rtl/DateTime.h>
#include <rtl/Exceptions.h>
#include <rtl/Strings.h>
#include <rtl/Variants.h>

#include <QDateTime>
#include <QSet>

namespace {

// The levels' codes from the top of the tree down to the node: "1=10;2=20;".
QString claveNiveles(const LevelTree &arbol, int index)
{
    // revisar builds the same spelling from the sheet's cells and compares the two as hash keys,
    // so a change of format here has to be made there too.
    QString key;
    for (const int i : arbol.path(index))
        key += QString::number(arbol.node(i).level) + QLatin1Char('=') + arbol.node(i).code
            + QLatin1Char(';');
    return key;
}

} // namespace

ImportacionAsignaciones::ImportacionAsignaciones(data::RemoteServer &servidor, int empresa)
    : m_servidor(servidor)
    , m_empresa(empresa)
{
}

// Defaulted here, where data::ClientDataSet is a complete type, as the unique_ptr m_actuales needs
// in order to delete it.
ImportacionAsignaciones::~ImportacionAsignaciones() = default;

// Takes the sheet with its titles in the first row. An empty sheet or a missing required column
// raises an error and leaves no reviewed rows; a fault within a row only marks that row.
void ImportacionAsignaciones::revisar(const QList<QStringList> &hoja)
{
    m_filas.clear();
    if (hoja.isEmpty())
        throw rtl::Error(QStringLiteral("El archivo no tiene filas"));
    const QStringList &titulos = hoja.front();
    // Columns are found by title, ignoring case and outer blanks, so their order in the sheet is
    // free. -1 means the column is absent.
    auto columna = [&titulos](const QString &t) {
        for (int i = 0; i < titulos.size(); ++i)
            if (titulos[i].trimmed().compare(t, Qt::CaseInsensitive) == 0)
                return i;
        return -1;
    };
    const int cJede = columna(QStringLiteral("Código Designación"));
    const int cArbo = columna(QStringLiteral("Código de Arbol"));
    const int cIde = columna(QStringLiteral("Ident. de Arbol"));
    // Position n holds the column of level n + 1. Only level 1 is required; an absent deeper level
    // stays -1 and is later read as an empty cell.
    QList<int> cNivel;
    for (int n = 1; n <= 7; ++n)
        cNivel << columna(QStringLiteral("Código Nivel %1").arg(n));
    if (cJede < 0 || cArbo < 0 || cIde < 0 || cNivel.front() < 0)
        throw rtl::Error(QStringLiteral("Faltan columnas: se esperan las de la exportación de la "
                                        "grilla (Código Designación, Código de Arbol, Ident. de "
                                        "Arbol, Código Nivel 1...)"));

    m_estructura.cargar(m_servidor, m_empresa);
    // Maps the level key to the node's identifier, the value stored in RMT_ANIV, and not to its
    // index in the tree.
    QHash<QString, int> porNiveles;
    for (int i = 0; i < m_estructura.arbol().count(); ++i)
        porNiveles.insert(claveNiveles(m_estructura.arbol(), i), m_estructura.arbol().node(i).node);
    {
        data::ClientDataSet d;
        d.setRemoteServer(&m_servidor);
        d.setProviderName(QStringLiteral("DtsPTemporal"));
        d.setCommandText(QStringLiteral("SELECT COD_JEDE, NOM_JEDE FROM NM_JEDES WHERE COD_EMPR = ")
                         + QString::number(m_empresa) + QStringLiteral(" AND TIP_JEDE = ")
                         + rtl::quotedStr(QStringLiteral("D")));
        d.open();
        m_designaciones.clear();
        for (int r = 0; r < d.recordCount(); ++r)
            m_designaciones.insert(rtl::varToInt(d.rowValue(r, 0)),
                                   rtl::varToString(d.rowValue(r, 1)).trimmed());
    }
    // Kept as a member because aplicar edits these very rows. The query has no condition on the
    // tree, so a designation assigned in another tree counts as existing and is changed rather
    // than added.
    m_actuales = std::make_unique<data::ClientDataSet>();
    m_actuales->setRemoteServer(&m_servidor);
    m_actuales->setProviderName(QStringLiteral("DtsPNmAdesi"));
    m_actuales->setCommandText(QStringLiteral("SELECT * FROM NM_ADESI WHERE COD_EMPR = ")
                               + QString::number(m_empresa) + QStringLiteral(" AND TIP_JEDE = ")
                               + rtl::quotedStr(QStringLiteral("D")));
    m_actuales->open();
    QHash<int, int> nodoActual;
    const int cActJede = m_actuales->fieldByName(QStringLiteral("COD_JEDE"))->index();
    const int cActNodo = m_actuales->fieldByName(QStringLiteral("RMT_ANIV"))->index();
    for (int r = 0; r < m_actuales->recordCount(); ++r)
        nodoActual.insert(rtl::varToInt(m_actuales->rowValue(r, cActJede)),
                          rtl::varToInt(m_actuales->rowValue(r, cActNodo)));

    QSet<int> vistas;
    for (int l = 1; l < hoja.size(); ++l) {
        const QStringList &row = hoja[l];
        // Rows may be shorter than the title row; a cell beyond the end, or in an absent column,
        // reads as empty.
        auto celda = [&row](int c) {
            return c >= 0 && c < row.size() ? row[c].trimmed() : QString();
        };
        bool vacia = true;
        for (const QString &v : row)
            vacia = vacia && v.trimmed().isEmpty();
        if (vacia)
            continue;
        Fila f;
        f.linea = l + 1;
        bool ok = false;
        const int jede = celda(cJede).toInt(&ok);
        // "12a", 0 and 32768 are all refused here, before the designation is looked up.
        if (!ok || jede < 1 || jede > 32767) {
            f.motivo =
                QStringLiteral("Valor no válido en Código Designación: '%1'").arg(celda(cJede));
        } else {
            f.designacion = jede;
            if (!m_designaciones.contains(jede))
                f.motivo = QStringLiteral("Designación desconocida: %1").arg(jede);
            else if (vistas.contains(jede))
                f.motivo = QStringLiteral("Clave duplicada: la designación %1 ya está en otra fila")
                               .arg(jede);
            // Recorded even if the row was refused as unknown, so the first row with a code claims
            // it and later ones are refused.
            vistas.insert(jede);
        }
        // Empty levels are skipped but keep their number: cells "10", "" and "20" give
        // "1=10;3=20;".
        QString niveles;
        for (int n = 0; n < cNivel.size(); ++n)
            if (!celda(cNivel[n]).isEmpty())
                niveles +=
                    QString::number(n + 1) + QLatin1Char('=') + celda(cNivel[n]) + QLatin1Char(';');
        const int arbo = celda(cArbo).toInt(&ok);
        // Only the first reason is kept, so the tree and levels are not judged once the
        // designation has failed. ok now refers to the tree code just converted.
        if (f.motivo.isEmpty()) {
            if (!ok)
                f.motivo =
                    QStringLiteral("Valor no válido en Código de Arbol: '%1'").arg(celda(cArbo));
            else if (celda(cIde) != QLatin1String("BI") || arbo != m_estructura.arbolCodigo())
                f.motivo =
                    QStringLiteral("Árbol desconocido: %1 %2").arg(celda(cArbo), celda(cIde));
            else if (!porNiveles.contains(niveles))
                f.motivo = QStringLiteral("Nodo desconocido en el árbol activo: %1")
                               .arg(niveles.isEmpty() ? QStringLiteral("(sin niveles)") : niveles);
        }
        if (f.motivo.isEmpty()) {
            f.nodo = porNiveles.value(niveles);
            const int index = m_estructura.arbol().indexOf(f.nodo);
            f.descripcion =
                QStringLiteral("%1 %2 › %3")
                    .arg(jede)
                    .arg(m_designaciones.value(jede), m_estructura.arbol().pathText(index));
            f.nueva = !nodoActual.contains(jede);
            // An unchanged row is not a fault, but giving it a reason keeps it out of the update.
            if (!f.nueva && nodoActual.value(jede) == f.nodo)
                f.motivo = QStringLiteral("Sin cambios");
        }
        f.aceptada = f.motivo.isEmpty();
        m_filas.append(f);
    }
}

// Posts the accepted rows to the local dataset, then sends them to the server together. The result
// counts accepted rows without an error; progreso, if given, follows the local posting, which ends
// before anything is sent.
int ImportacionAsignaciones::aplicar(bool todoONada, const QString &usuario,
                                     const std::function<void(int, int)> &progreso)
{
    if (!m_actuales)
        throw rtl::Error(QStringLiteral("No hay filas revisadas para importar"));
    QVariantList args;
    // The server's clock is read once, so all rows of one import carry the same time.
    const QDateTime ahora = rtl::fromDateTimeNumber(
        rtl::varToDouble(m_servidor.invoke(QStringLiteral("BuscarFechaServidor"), args)));
    data::ClientDataSet &ds = *m_actuales;
    QHash<int, int> filaDe; // designation -> index in m_filas, to hand the server's reasons back
    int total = 0;
    for (const Fila &f : std::as_const(m_filas))
        total += f.aceptada;
    int hechas = 0;
    for (int i = 0; i < m_filas.size(); ++i) {
        Fila &f = m_filas[i];
        // Clears the reasons of an earlier attempt, which would otherwise keep the row out of the
        // count.
        f.error.clear();
        if (!f.aceptada)
            continue;
        filaDe.insert(f.designacion, i);
        // Also places the cursor on the row that edit() then changes. The key fields are filled
        // only for a new row; an existing one keeps its own.
        const bool existe = ds.locate(QStringLiteral("COD_JEDE"), QVariant(f.designacion));
        if (existe) {
            ds.edit();
        } else {
            ds.append();
            ds.fieldByName(QStringLiteral("COD_EMPR"))->setAsInteger(m_empresa);
            ds.fieldByName(QStringLiteral("TIP_JEDE"))->setAsString(QStringLiteral("D"));
            ds.fieldByName(QStringLiteral("COD_JEDE"))->setAsInteger(f.designacion);
        }
        ds.fieldByName(QStringLiteral("ACT_USUA"))->setAsString(usuario);
        ds.fieldByName(QStringLiteral("ACT_HORA"))->setValue(ahora);
        ds.fieldByName(QStringLiteral("ACT_ESTA"))
            ->setAsString(existe ? QStringLiteral("M") : QStringLiteral("A"));
        ds.fieldByName(QStringLiteral("COD_ARBO"))->setAsInteger(m_estructura.arbolCodigo());
        ds.fieldByName(QStringLiteral("IDE_ARBO"))->setAsString(QStringLiteral("BI"));
        ds.fieldByName(QStringLiteral("RMT_ANIV"))->setAsInteger(f.nodo);
        ds.post();
        if (progreso)
            progreso(++hechas, total);
    }
    // The argument is the number of errors tolerated: 0 gives up at the first refusal, -1 sets no
    // limit. The result is the number of refused rows.
    const int refused = ds.applyUpdates(todoONada ? 0 : -1);
    int escritas = 0;
    if (refused > 0) {
        const int cJede = ds.fieldByName(QStringLiteral("COD_JEDE"))->index();
        for (int r = 0; r < ds.recordCount(); ++r) {
            const QString reason = ds.rowError(r);
            if (reason.isEmpty())
                continue;
            // A row with an error that is not in the map does not belong to the accepted rows and
            // is passed over.
            const int i = filaDe.value(rtl::varToInt(ds.rowValue(r, cJede)), -1);
            if (i >= 0)
                m_filas[i].error = reason;
        }
    }
    for (Fila &f : m_filas)
        if (f.aceptada && f.error.isEmpty())
            escritas += 1;
    // With five accepted rows and one refused, this mode marks the other four as not written and
    // returns 0; in the other mode the four count as written.
    if (refused > 0 && todoONada) {
        for (Fila &f : m_filas)
            if (f.aceptada && f.error.isEmpty())
                f.error = QStringLiteral("No se escribió: otra fila fue rechazada");
        escritas = 0;
    }
    // Drops the changes still pending in the local dataset, so that a later update does not send
    // the refused rows again.
    if (refused > 0)
        ds.cancelUpdates();
    return escritas;
}

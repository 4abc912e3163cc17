/*
 * Holds the datasets for assignments of designations to tree nodes, and computes the names and
 * level codes that table NM_ADESI does not store. For each row, QryNmAdesiCalcFields looks up the
 * designation, the tree and the tree's levels, and LlenarNivel climbs from the assigned node to
 * its root. The same SQL texts are also sent ahead, per row and per group of rows, so that the
 * lookups need not wait for one another. New and edited records are stamped with the user and the
 * server's time. enlazarConexion must supply a connection before any of this reaches the server.
 */
#include "TDtmNmAdesi.h"

#include <suite/context/Ugnnorma.h>

#include <rtl/Exceptions.h>
#include <rtl/Strings.h>
#include <rtl/Variants.h>

#include <QSet>

using data::Field;
using data::FieldKind;
using data::FieldType;

TDtmNmAdesi *DtmNmAdesi = nullptr;

namespace {

SClientDataSet *makeDataSet(QObject *owner, const char *name, const char *provider)
{
    auto *ds = new SClientDataSet(owner);
    ds->setObjectName(QLatin1String(name));
    ds->setProviderName(QLatin1String(provider));
    return ds;
}

// Defines a stored column; each one is required. With key set, the field also takes part in the
// key that finds the row on update; those fields are the same three as in the primary index below.
// The object name is dataset plus column, such as QryNmAdesiCOD_EMPR.
Field *dataField(SClientDataSet *ds, const QString &name, FieldType type, int size,
                 const QString &label, bool fixed = false, bool key = false)
{
    Field *f = ds->addField(name, type, size);
    f->setObjectName(ds->objectName() + name);
    f->setDisplayLabel(label);
    f->setFixed(fixed);
    f->setRequired(true);
    if (key)
        f->setProviderFlags(data::pfInUpdate | data::pfInWhere | data::pfInKey);
    return f;
}

// Defines a column that is computed on the client. Its value comes from QryNmAdesiCalcFields and
// it is no column of NM_ADESI.
Field *calcField(SClientDataSet *ds, const QString &name, FieldType type, int size,
                 const QString &label)
{
    Field *f = ds->addField(name, type, size, FieldKind::Calculated);
    f->setObjectName(ds->objectName() + name);
    f->setDisplayLabel(label);
    return f;
}

} // namespace

TDtmNmAdesi::TDtmNmAdesi(QObject *owner)
    : QObject(owner)
{
    setObjectName(QStringLiteral("DtmNmAdesi"));

    QryNmAdesi = makeDataSet(this, "QryNmAdesi", "DtsPNmAdesi");
    QryNmAdesi->setCommandText(QStringLiteral("SELECT * FROM NM_ADESI\r\n"));
    QryNmAdesi->Company = 0;
    QryNmAdesi->SMainTable = QStringLiteral("NM_ADESI");
    QryNmAdesi->SAuditFields = true;
    QryNmAdesi->SQL = rtl::StringList {QStringLiteral("SELECT * FROM NM_ADESI")};
    QryNmAdesiACT_USUA = dataField(QryNmAdesi, QStringLiteral("ACT_USUA"), FieldType::String, 8,
                                   QStringLiteral("Usuario"));
    QryNmAdesiACT_HORA = dataField(QryNmAdesi, QStringLiteral("ACT_HORA"), FieldType::DateTime, 0,
                                   QStringLiteral("Fecha"));
    QryNmAdesiACT_ESTA = dataField(QryNmAdesi, QStringLiteral("ACT_ESTA"), FieldType::String, 1,
                                   QStringLiteral("Estado"), true);
    QryNmAdesiCOD_EMPR = dataField(QryNmAdesi, QStringLiteral("COD_EMPR"), FieldType::SmallInt, 0,
                                   QStringLiteral("Empresa"), false, true);
    QryNmAdesiTIP_JEDE = dataField(QryNmAdesi, QStringLiteral("TIP_JEDE"), FieldType::String, 1,
                                   QStringLiteral("Tipo"), true, true);
    QryNmAdesiCOD_JEDE = dataField(QryNmAdesi, QStringLiteral("COD_JEDE"), FieldType::SmallInt, 0,
                                   QStringLiteral("Código Designación"), false, true);
    QryNmAdesiCOD_ARBO = dataField(QryNmAdesi, QStringLiteral("COD_ARBO"), FieldType::SmallInt, 0,
                                   QStringLiteral("Código de Arbol"));
    QryNmAdesiIDE_ARBO = dataField(QryNmAdesi, QStringLiteral("IDE_ARBO"), FieldType::String, 2,
                                   QStringLiteral("Ident. de Arbol"));
    QryNmAdesiRMT_ANIV = dataField(QryNmAdesi, QStringLiteral("RMT_ANIV"), FieldType::Integer, 0,
                                   QStringLiteral("Dependencia"));

    QryNmAdesiDtfNmbDesig = calcField(QryNmAdesi, QStringLiteral("DtfNmbDesig"), FieldType::String,
                                      250, QStringLiteral("Nombre Designación"));
    // Pointers to the members, so that the loops can assign them. Position n - 1 holds level n,
    // and the field names carry n itself: DtfCodNiv1 is in position 0.
    Field **codigos[] = {&QryNmAdesiDtfCodNiv1, &QryNmAdesiDtfCodNiv2, &QryNmAdesiDtfCodNiv3,
                         &QryNmAdesiDtfCodNiv4, &QryNmAdesiDtfCodNiv5, &QryNmAdesiDtfCodNiv6,
                         &QryNmAdesiDtfCodNiv7};
    Field **nombres[] = {&QryNmAdesiDtfNmbNiv1, &QryNmAdesiDtfNmbNiv2, &QryNmAdesiDtfNmbNiv3,
                         &QryNmAdesiDtfNmbNiv4, &QryNmAdesiDtfNmbNiv5, &QryNmAdesiDtfNmbNiv6,
                         &QryNmAdesiDtfNmbNiv7};
    for (int n = 1; n <= 7; ++n)
        *codigos[n - 1] =
            calcField(QryNmAdesi, QStringLiteral("DtfCodNiv%1").arg(n), FieldType::SmallInt, 0,
                      QStringLiteral("Código Nivel %1").arg(n));
    for (int n = 1; n <= 7; ++n)
        *nombres[n - 1] =
            calcField(QryNmAdesi, QStringLiteral("DtfNmbNiv%1").arg(n), FieldType::String, 250,
                      QStringLiteral("Nombre Nivel %1").arg(n));
    QryNmAdesiDtfNmbArbol = calcField(QryNmAdesi, QStringLiteral("DtfNmbArbol"), FieldType::String,
                                      250, QStringLiteral("Nombre Arbol"));
    QryNmAdesi->addIndexDef(data::IndexDef {QStringLiteral("QryNmAdesiPKey"),
                                            QStringLiteral("COD_EMPR;TIP_JEDE;COD_JEDE"), 0});
    // The handlers capture this; the dataset is created with this module as its owner.
    QryNmAdesi->onCalcFields = [this](data::ClientDataSet &ds) { QryNmAdesiCalcFields(ds); };
    QryNmAdesi->onRowsAhead = [this](data::ClientDataSet &ds, const QList<int> &filas) {
        QryNmAdesiRowsAhead(ds, filas);
    };
    // Answers sent ahead for a group of rows and not used are discarded once the group is done.
    // The connection may be unset, as QryNmAdesiRowsAhead also allows.
    QryNmAdesi->onRowsAheadDone = [this](data::ClientDataSet &) {
        if (m_conexion)
            m_conexion->dropRowsAhead();
    };
    QryNmAdesi->onNewRecord = [this](data::ClientDataSet &ds) { QryNmAdesiNewRecord(ds); };
    QryNmAdesi->afterEdit = [this](data::ClientDataSet &ds) { QryNmAdesiAfterEdit(ds); };

    // Both this dataset and QryTemporal take their SQL at run time through one provider.
    // QryTemporal is reopened for each name, while this one keeps the level rows open as
    // LlenarNivel walks them.
    QryGnNivel = makeDataSet(this, "QryGnNivel", "DtsPTemporal");
    QryGnNivel->Company = 0;
    QryGnNivel->SAuditFields = true;

    QryTemporal = makeDataSet(this, "QryTemporal", "DtsPTemporal");
    QryTemporal->Company = 0;
    QryTemporal->SAuditFields = true;

    QryGnEmpre = makeDataSet(this, "QryGnEmpre", "DtsGnEmpre");
    QryGnEmpre->Company = 0;
    QryGnEmpre->SAuditFields = false;
    QryGnEmpre->createParam(QStringLiteral("PSM_COD_EMPR"), FieldType::SmallInt);
    // Unlike dataField, this takes the required flag per column, because BMP_REPO and PAI_EMPR may
    // be empty.
    auto empresa = [this](const char *name, FieldType type, int size, bool required, bool fixed) {
        Field *f = QryGnEmpre->addField(QLatin1String(name), type, size);
        f->setObjectName(QStringLiteral("QryGnEmpre") + QLatin1String(name));
        f->setRequired(required);
        f->setFixed(fixed);
        return f;
    };
    QryGnEmpreCOD_EMPR = empresa("COD_EMPR", FieldType::SmallInt, 0, true, false);
    QryGnEmpreINI_EMPR = empresa("INI_EMPR", FieldType::String, 10, true, true);
    QryGnEmpreNOM_EMPR = empresa("NOM_EMPR", FieldType::String, 80, true, true);
    QryGnEmpreBMP_REPO = empresa("BMP_REPO", FieldType::Blob, 0, false, false);
    QryGnEmpreNIT_EMPR = empresa("NIT_EMPR", FieldType::Float, 0, true, false);
    QryGnEmprePAI_EMPR = empresa("PAI_EMPR", FieldType::SmallInt, 0, false, false);
}

TDtmNmAdesi::~TDtmNmAdesi() = default;

// The datasets must share the connection on which the reads are sent ahead, because their own
// opens are what take those answers.
void TDtmNmAdesi::enlazarConexion(data::RemoteServer *conexion)
{
    m_conexion = conexion;
    for (SClientDataSet *ds : {QryNmAdesi, QryGnNivel, QryTemporal, QryGnEmpre})
        ds->setRemoteServer(conexion);
}

// The CodUsua callback wins when one is set; otherwise the session's global user code is used.
QString TDtmNmAdesi::codigoUsuario() const
{
    return CodUsua ? CodUsua() : Ugnnorma::gStCodiUsua;
}

// The server's clock, never the client's: asked for anew at every stamp.
double TDtmNmAdesi::fechaServidor()
{
    // Without a connection there is no stamp to give, so starting a new record or an edit raises
    // here instead of falling back on the local clock.
    if (!m_conexion)
        throw rtl::ConnectionError(
            QStringLiteral("No hay conexión con el servidor de aplicaciones"));
    QVariantList args;
    const QVariant fecha = m_conexion->invoke(QStringLiteral("BuscarFechaServidor"), args);
    return rtl::varToDouble(fecha);
}

// The codes go into the text unquoted, as the texts of SmallInt fields. Call it only when
// clave.designacion is true: a null code would leave the comparison without a value. For company 1
// and designation 25 it ends in COD_EMPR = 1 AND COD_JEDE = 25 AND TIP_JEDE = 'D'.
QString TDtmNmAdesi::sentenciaDesignacion(const Clave &clave)
{
    return QStringLiteral("SELECT NOM_JEDE FROM NM_JEDES WHERE COD_EMPR = ") + clave.empresa
        + QStringLiteral(" AND COD_JEDE = ") + clave.jede + QStringLiteral(" AND TIP_JEDE = ")
        + rtl::quotedStr(QStringLiteral("D"));
}

// Needs clave.arbol to be true, for the same reason as sentenciaDesignacion. ideArbo is text and
// therefore quoted.
QString TDtmNmAdesi::sentenciaArbol(const Clave &clave)
{
    return QStringLiteral("SELECT NOM_ARBO FROM GN_ARBOL WHERE COD_EMPR = ") + clave.empresa
        + QStringLiteral(" AND COD_ARBO = ") + clave.arbo + QStringLiteral(" AND IDE_ARBO = ")
        + rtl::quotedStr(clave.ideArbo);
}

// Brings every node of the tree joined to its level, not just the assigned node. LlenarNivel can
// so climb without asking the server again, and all rows of one tree produce the same text, which
// lets QryNmAdesiRowsAhead send it once.
QString TDtmNmAdesi::sentenciaNiveles(const Clave &clave)
{
    return QStringLiteral(
               "select a.rmt_aniv, A.RMT_ANTE, b.* from gn_anive a, gn_nivel b where "
               "a.cod_empr = b.cod_empr "
               "and a.cod_arbo = b.cod_arbo and a.ide_arbo = b.ide_arbo and a.cod_nive = "
               "b.cod_nive and "
               "a.num_nive = b.num_nive and a.cod_empr = ")
        + clave.empresa + QStringLiteral(" and a.cod_arbo = ") + clave.arbo
        + QStringLiteral(" and a.ide_arbo = ") + rtl::quotedStr(clave.ideArbo);
}

// The flags tell which lookups are possible. A null company rules out both; a null tree code or
// identifier rules out only the tree and its levels.
TDtmNmAdesi::Clave TDtmNmAdesi::claveActual() const
{
    Clave c;
    c.designacion = !QryNmAdesiCOD_EMPR->isNull() && !QryNmAdesiCOD_JEDE->isNull();
    c.arbol = !QryNmAdesiCOD_EMPR->isNull() && !QryNmAdesiCOD_ARBO->isNull()
        && !QryNmAdesiIDE_ARBO->isNull();
    c.empresa = QryNmAdesiCOD_EMPR->asString();
    c.jede = QryNmAdesiCOD_JEDE->asString();
    c.arbo = QryNmAdesiCOD_ARBO->asString();
    c.ideArbo = QryNmAdesiIDE_ARBO->asString();
    return c;
}

// The same texts the row's own calculation will make: each value as its field gives it.
TDtmNmAdesi::Clave TDtmNmAdesi::claveDeFila(int fila) const
{
    // Reads by row number and field index, not through the current record, because the rows being
    // prepared are not the current one.
    auto valor = [&](const Field *f) { return QryNmAdesi->rowValue(fila, f->index()); };
    const QVariant empresa = valor(QryNmAdesiCOD_EMPR);
    const QVariant jede = valor(QryNmAdesiCOD_JEDE);
    const QVariant arbo = valor(QryNmAdesiCOD_ARBO);
    const QVariant ide = valor(QryNmAdesiIDE_ARBO);
    Clave c;
    c.designacion = !rtl::varIsNull(empresa) && !rtl::varIsNull(jede);
    c.arbol = !rtl::varIsNull(empresa) && !rtl::varIsNull(arbo) && !rtl::varIsNull(ide);
    c.empresa = QryNmAdesiCOD_EMPR->textOf(empresa);
    c.jede = QryNmAdesiCOD_JEDE->textOf(jede);
    c.arbo = QryNmAdesiCOD_ARBO->textOf(arbo);
    c.ideArbo = QryNmAdesiIDE_ARBO->textOf(ide);
    return c;
}

namespace {

// The calls of one calculation go out together when it begins, each answer taken by the step
// that opens its statement; whatever a step that failed left untaken goes with the calculation.
class LecturasAdelantadas
{
public:
    // A single read gains nothing from being sent ahead, so the server is kept only for two or
    // more. A null pointer then means that nothing was sent and nothing has to be dropped.
    LecturasAdelantadas(data::RemoteServer *servidor, const QList<data::Read> &lecturas)
        : m_servidor(lecturas.size() > 1 ? servidor : nullptr)
    {
        if (m_servidor)
            m_servidor->sendAhead(lecturas);
    }
    // Runs on an exception too, so answers left over from a failed calculation are not there for
    // the next one.
    ~LecturasAdelantadas()
    {
        if (m_servidor)
            m_servidor->dropAhead();
    }
    // A copy would drop the pending answers a second time, possibly those of a later calculation.
    LecturasAdelantadas(const LecturasAdelantadas &) = delete;
    LecturasAdelantadas &operator=(const LecturasAdelantadas &) = delete;

private:
    data::RemoteServer *m_servidor;
};

// Provider, text and parameters come from the dataset that will later open the statement, so the
// read sent ahead describes the same request.
data::Read lectura(const SClientDataSet &ds, const QString &sentencia)
{
    return {ds.providerName(), sentencia, ds.params()};
}

} // namespace

// Gives the reads in the order in which QryNmAdesiCalcFields opens them: designation, tree,
// levels. The list has three entries for a full key and none when the company is null. Change a
// statement or a step there and this list must follow.
QList<data::Read> TDtmNmAdesi::lecturas(const Clave &clave) const
{
    QList<data::Read> out;
    if (clave.designacion)
        out << lectura(*QryTemporal, sentenciaDesignacion(clave));
    if (clave.arbol)
        out << lectura(*QryTemporal, sentenciaArbol(clave))
            << lectura(*QryGnNivel, sentenciaNiveles(clave));
    return out;
}

// One row is calculated with its own three calls in flight; rows sharing a tree share its reads.
void TDtmNmAdesi::QryNmAdesiRowsAhead(data::ClientDataSet &DataSet, const QList<int> &filas)
{
    Q_UNUSED(DataSet);
    // A single row is left to QryNmAdesiCalcFields, which sends its own reads ahead.
    if (!m_conexion || filas.size() < 2)
        return;
    QList<data::Read> todas;
    QSet<QString> vistas;
    // At most kFilasAdelantadas rows are prepared per call. Ten rows with different designations
    // in one tree need 10 + 1 + 1 = 12 reads instead of 30.
    for (int fila : filas.mid(0, kFilasAdelantadas))
        for (data::Read &l : lecturas(claveDeFila(fila)))
            if (!vistas.contains(l.provider + QLatin1Char('\n') + l.commandText)) {
                // The key is built before the move below, which may empty the texts of l.
                vistas.insert(l.provider + QLatin1Char('\n') + l.commandText);
                todas << std::move(l);
            }
    m_conexion->sendRowsAhead(todas);
}

// Fills the calculated fields of the current row in two independent halves, the designation name
// and then the tree with its levels. A missing key blanks its own half without touching the other.
void TDtmNmAdesi::QryNmAdesiCalcFields(data::ClientDataSet &DataSet)
{
    Q_UNUSED(DataSet);
    const Clave clave = claveActual();
    const bool designacion = clave.designacion;
    const bool arbol = clave.arbol;
    const QString textoDesignacion = designacion ? sentenciaDesignacion(clave) : QString();
    const QString textoArbol = arbol ? sentenciaArbol(clave) : QString();
    // Must be a named variable that lives to the end of the function. A temporary would be
    // destroyed at once and drop the answers before the opens below could take them.
    const LecturasAdelantadas adelanto(m_conexion, lecturas(clave));

    // Designation name.
    if (!designacion) {
        QryNmAdesiDtfNmbDesig->setAsString(QString());
    } else {
        // QryTemporal is still open from the previous lookup, so it is closed before it gets
        // another statement.
        QryTemporal->close();
        QryTemporal->setCommandText(textoDesignacion);
        QryTemporal->open();
        QryNmAdesiDtfNmbDesig->setAsString(
            QryTemporal->fieldByName(QStringLiteral("NOM_JEDE"))->asString());
    }

    // Tree name and levels.
    if (!arbol) {
        // Without a tree, each level is blanked explicitly: codes become null, names empty texts.
        QryNmAdesiDtfNmbArbol->setAsString(QString());
        for (Field *f : {QryNmAdesiDtfCodNiv1, QryNmAdesiDtfCodNiv2, QryNmAdesiDtfCodNiv3,
                         QryNmAdesiDtfCodNiv4, QryNmAdesiDtfCodNiv5, QryNmAdesiDtfCodNiv6,
                         QryNmAdesiDtfCodNiv7})
            f->clear();
        for (Field *f : {QryNmAdesiDtfNmbNiv1, QryNmAdesiDtfNmbNiv2, QryNmAdesiDtfNmbNiv3,
                         QryNmAdesiDtfNmbNiv4, QryNmAdesiDtfNmbNiv5, QryNmAdesiDtfNmbNiv6,
                         QryNmAdesiDtfNmbNiv7})
            f->setAsString(QString());
        return;
    }
    // The designation name has already been copied out, so the same dataset can be reused for the
    // tree.
    QryTemporal->close();
    QryTemporal->setCommandText(textoArbol);
    QryTemporal->open();
    QryNmAdesiDtfNmbArbol->setAsString(
        QryTemporal->fieldByName(QStringLiteral("NOM_ARBO"))->asString());
    CargarNiveles();
}

// Opens the tree's level rows and starts the climb at the assigned node. The statement is built
// again from the current key and so equals the text that was sent ahead. The empty second argument
// makes the first search go by node alone.
void TDtmNmAdesi::CargarNiveles()
{
    QryGnNivel->close();
    QryGnNivel->setCommandText(sentenciaNiveles(claveActual()));
    QryGnNivel->open();
    LlenarNivel(QryNmAdesiRMT_ANIV->asInteger(), QString());
}

// A loop, not a recursion: a parent chain of any depth walks in constant stack. Each step lands on
// a row and the next key is a function of that row alone, so a walk longer than the rows repeats
// a row and would loop forever: it ends there. The searches are exact, so the dataset answers them
// from an index of the level rows, which an unchanged answer of the server brings along with them.
void TDtmNmAdesi::LlenarNivel(qint32 nodo, const QString &ideNivel)
{
    // The fields are looked up once. They follow the dataset's current row, so after each locate
    // they give the values of the node just found.
    Field *numNive = QryGnNivel->fieldByName(QStringLiteral("NUM_NIVE"));
    Field *codNive = QryGnNivel->fieldByName(QStringLiteral("COD_NIVE"));
    Field *nomNive = QryGnNivel->fieldByName(QStringLiteral("NOM_NIVE"));
    Field *anterior = QryGnNivel->fieldByName(QStringLiteral("RMT_ANTE"));
    Field *ideNive = QryGnNivel->fieldByName(QStringLiteral("IDE_NIVE"));
    Field *const codigos[] = {QryNmAdesiDtfCodNiv1, QryNmAdesiDtfCodNiv2, QryNmAdesiDtfCodNiv3,
                              QryNmAdesiDtfCodNiv4, QryNmAdesiDtfCodNiv5, QryNmAdesiDtfCodNiv6,
                              QryNmAdesiDtfCodNiv7};
    Field *const nombres[] = {QryNmAdesiDtfNmbNiv1, QryNmAdesiDtfNmbNiv2, QryNmAdesiDtfNmbNiv3,
                              QryNmAdesiDtfNmbNiv4, QryNmAdesiDtfNmbNiv5, QryNmAdesiDtfNmbNiv6,
                              QryNmAdesiDtfNmbNiv7};
    // The fields of a level by its number; a number beyond them is looked up by name, which
    // names the missing field in its error.
    auto deNivel = [&](Field *const(&campos)[7], const QString &prefijo, const QString &numero) {
        if (numero.size() == 1 && numero[0] >= QLatin1Char('1') && numero[0] <= QLatin1Char('7'))
            return campos[numero[0].unicode() - '1'];
        return QryNmAdesi->fieldByName(prefijo + numero);
    };
    // Suppose node 40 has level number 3 and parent 12, and node 12 has level number 1 and no
    // parent. The first step fills the level 3 fields, the second fills level 1 and ends. Level 2
    // is not on the path, so nothing is written to it here.
    QString ide = ideNivel;
    for (int paso = 0, pasos = QryGnNivel->recordCount(); paso < pasos; ++paso) {
        // From the second step on, the parent must also carry the IDE_NIVE of its child; a parent
        // with another one counts as not found. If the child's is empty, the node number alone
        // decides.
        const bool encontrado = ide.isEmpty()
            ? QryGnNivel->locate(QStringLiteral("RMT_ANIV"), QVariant(nodo))
            : QryGnNivel->locate(QStringLiteral("RMT_ANIV;IDE_NIVE"),
                                 QVariantList {QVariant(nodo), QVariant(ide)});
        // A node missing from the rows ends the climb without an error, and levels filled so far
        // keep their values.
        if (!encontrado)
            return;
        if (numNive->isNull())
            return;

        // The row's own level number chooses the target fields, not the count of steps, so a path
        // that skips a level still lands in the right columns.
        const QString numero = numNive->asString();
        deNivel(codigos, QStringLiteral("DtfCodNiv"), numero)->setValue(codNive->value());
        deNivel(nombres, QStringLiteral("DtfNmbNiv"), numero)->setValue(nomNive->value());

        // Null and 0 both mark a node without a parent, the normal end of the climb.
        if (anterior->isNull() || anterior->asInteger() == 0)
            return;
        // Both parts of the next key are copied from this row before the next locate moves off it.
        nodo = anterior->asInteger();
        ide = ideNive->asString();
    }
}

// Fills in what the user does not type. The company comes from the application's tag, and TIP_JEDE
// gets the same 'D' by which sentenciaDesignacion filters. If the server's time cannot be had, the
// exception leaves before state, company and type are set.
void TDtmNmAdesi::QryNmAdesiNewRecord(data::ClientDataSet &DataSet)
{
    Q_UNUSED(DataSet);
    QryNmAdesiACT_USUA->setAsString(codigoUsuario());
    QryNmAdesiACT_HORA->setAsFloat(fechaServidor());
    QryNmAdesiACT_ESTA->setAsString(QStringLiteral("A"));
    QryNmAdesiCOD_EMPR->setAsInteger(ui::Application::instance().tag());
    QryNmAdesiTIP_JEDE->setAsString(QStringLiteral("D"));
}

// Renews the stamp and marks the row 'M' in place of the 'A' of a new record; company and type
// stay as they are. The time is taken when the edit starts, not when it is posted.
void TDtmNmAdesi::QryNmAdesiAfterEdit(data::ClientDataSet &DataSet)
{
    Q_UNUSED(DataSet);
    QryNmAdesiACT_USUA->setAsString(codigoUsuario());
    QryNmAdesiACT_HORA->setAsFloat(fechaServidor());
    QryNmAdesiACT_ESTA->setAsString(QStringLiteral("M"));
}

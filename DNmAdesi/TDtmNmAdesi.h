#pragma once

#include "frxRNmAdesi.h"

#include <suite/connection/SClientDataSet.h>

#include <data/Field.h>
#include <data/RemoteServer.h>
#include <ui/Application.h>

#include <QObject>
#include <QString>

#include <functional>

// The data module of the assignments: every dataset of the module and the report.
//
// Wiring, in the order the module is built: the load call creates the data module first; the
// maintenance form, once it exists, calls enlazarConexion(DCOMCnction) from its FormCreate (no
// dataset is opened before that) and sets CodUsua to hand over its gStCodUsua. Until CodUsua is
// set, the stamps take the host's user code (Ugnnorma::gStCodiUsua), which is where the form
// copies gStCodUsua from.
class TDtmNmAdesi : public QObject, public ui::Creatable
{
    Q_OBJECT
public:
    explicit TDtmNmAdesi(QObject *owner = nullptr);
    ~TDtmNmAdesi() override;

    // --- components, in the order the data module declares them ----------------------------
    SClientDataSet *QryNmAdesi = nullptr;
    data::Field *QryNmAdesiACT_USUA = nullptr;
    data::Field *QryNmAdesiACT_HORA = nullptr;
    data::Field *QryNmAdesiACT_ESTA = nullptr;
    data::Field *QryNmAdesiCOD_EMPR = nullptr;
    data::Field *QryNmAdesiTIP_JEDE = nullptr;
    data::Field *QryNmAdesiCOD_JEDE = nullptr;
    data::Field *QryNmAdesiCOD_ARBO = nullptr;
    data::Field *QryNmAdesiIDE_ARBO = nullptr;
    data::Field *QryNmAdesiRMT_ANIV = nullptr;
    data::Field *QryNmAdesiDtfNmbDesig = nullptr;
    data::Field *QryNmAdesiDtfCodNiv1 = nullptr;
    data::Field *QryNmAdesiDtfCodNiv2 = nullptr;
    data::Field *QryNmAdesiDtfCodNiv3 = nullptr;
    data::Field *QryNmAdesiDtfCodNiv4 = nullptr;
    data::Field *QryNmAdesiDtfCodNiv5 = nullptr;
    data::Field *QryNmAdesiDtfCodNiv6 = nullptr;
    data::Field *QryNmAdesiDtfCodNiv7 = nullptr;
    data::Field *QryNmAdesiDtfNmbNiv1 = nullptr;
    data::Field *QryNmAdesiDtfNmbNiv2 = nullptr;
    data::Field *QryNmAdesiDtfNmbNiv3 = nullptr;
    data::Field *QryNmAdesiDtfNmbNiv4 = nullptr;
    data::Field *QryNmAdesiDtfNmbNiv5 = nullptr;
    data::Field *QryNmAdesiDtfNmbNiv6 = nullptr;
    data::Field *QryNmAdesiDtfNmbNiv7 = nullptr;
    data::Field *QryNmAdesiDtfNmbArbol = nullptr;
    SClientDataSet *QryGnNivel = nullptr;
    SClientDataSet *QryTemporal = nullptr;
    // The report components (frxRNmAdesi, frxPDFExport1, frxDesigner1, frxDBQryGnEmpre,
    // frxDBQryNmAdesi) come here; they live in their own files of this folder.
    TfrxRNmAdesi frxRNmAdesi {*this};
    SClientDataSet *QryGnEmpre = nullptr;
    data::Field *QryGnEmpreCOD_EMPR = nullptr;
    data::Field *QryGnEmpreINI_EMPR = nullptr;
    data::Field *QryGnEmpreNOM_EMPR = nullptr;
    data::Field *QryGnEmpreBMP_REPO = nullptr;
    data::Field *QryGnEmpreNIT_EMPR = nullptr;
    data::Field *QryGnEmprePAI_EMPR = nullptr;

    // --- wiring ------------------------------------------------------------------------------
    // Names the form's connection as the remote server of the four datasets.
    void enlazarConexion(data::RemoteServer *conexion);
    data::RemoteServer *conexion() const { return m_conexion; }
    // The user code the stamps carry: the form's gStCodUsua.
    std::function<QString()> CodUsua;

    // --- handlers ------------------------------------------------------------------------------
    void QryNmAdesiCalcFields(data::ClientDataSet &DataSet);
    void QryNmAdesiNewRecord(data::ClientDataSet &DataSet);
    void QryNmAdesiAfterEdit(data::ClientDataSet &DataSet);

    void CargarNiveles();
    void LlenarNivel(qint32 nodo, const QString &ideNivel);

    // The rows a grid or the report is about to calculate: their reads go ahead together.
    void QryNmAdesiRowsAhead(data::ClientDataSet &DataSet, const QList<int> &filas);
    // The rows sent ahead at most at once.
    static constexpr int kFilasAdelantadas = 50;

private:
    // What the statements of a calculation are made of: the current record's fields, or a row's
    // values as a grid shows them.
    struct Clave
    {
        bool designacion = false; // company and designation set
        bool arbol = false;       // company and tree set
        QString empresa, jede, arbo, ideArbo;
    };
    Clave claveActual() const;
    Clave claveDeFila(int fila) const;
    // The reads of a calculation, in the order of its steps.
    QList<data::Read> lecturas(const Clave &clave) const;
    static QString sentenciaDesignacion(const Clave &clave);
    static QString sentenciaArbol(const Clave &clave);
    static QString sentenciaNiveles(const Clave &clave);

    QString codigoUsuario() const;
    double fechaServidor();

    data::RemoteServer *m_conexion = nullptr;
};

extern TDtmNmAdesi *DtmNmAdesi;

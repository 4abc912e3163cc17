#pragma once

#include <QCoreApplication>
#include <QString>

#include <functional>

class TQDatasetLog;

namespace data {
class ClientDataSet;
}

// How the master form sends a dataset's changes to the server: post, apply, and after a refusal
// leave the record where the user can mend it. Every outcome goes to the session's change log
// with the record's key.
class EnvioCambios
{
    Q_DECLARE_TR_FUNCTIONS(TfrmFormaMaestro)
public:
    explicit EnvioCambios(TQDatasetLog *log);

    static bool editando(const data::ClientDataSet *ds);

    // Posts a pending edit, then applies.
    void grabar(data::ClientDataSet &ds);
    // Sends the change log; on a refusal the record is edited again with the user's values and
    // the reason raised.
    void aplicar(data::ClientDataSet &ds);
    // Sends a deletion of the record whose key was taken before the delete moved the cursor; on
    // a refusal the record comes back and the reason is raised.
    void borrar(data::ClientDataSet &ds, const QString &clave);
    // In edit, and no field but the audit stamps differs from the stored record: an edit begun
    // and left as it was, which a close or a company change may drop without asking.
    static bool edicionSinCambios(const data::ClientDataSet &ds);

private:
    // Applies and logs the outcome; returns "" when the server took it, else its reason.
    QString enviar(data::ClientDataSet &ds, const QString &operacion, const QString &clave,
                   const std::function<QString()> &motivoRechazo);
    static void reeditar(data::ClientDataSet &ds);

    TQDatasetLog *m_log;
};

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
class ChangeSender
{
    Q_DECLARE_TR_FUNCTIONS(TfrmFormaMaestro)
public:
    explicit ChangeSender(TQDatasetLog *log);

    static bool isEditing(const data::ClientDataSet *ds);

    // Posts a pending edit, then applies.
    void save(data::ClientDataSet &ds);
    // Sends the change log; on a refusal the record is edited again with the user's values and
    // the reason raised.
    void apply(data::ClientDataSet &ds);
    // Sends a deletion of the record whose key was taken before the delete moved the cursor; on
    // a refusal the record comes back and the reason is raised.
    void remove(data::ClientDataSet &ds, const QString &key);
    // In edit, and no field but the audit stamps differs from the stored record: an edit begun
    // and left as it was, which a close or a company change may drop without asking.
    static bool isUnchangedEdit(const data::ClientDataSet &ds);

private:
    // Applies and logs the outcome; returns "" when the server took it, else its reason.
    QString send(data::ClientDataSet &ds, const QString &operation, const QString &key,
                 const std::function<QString()> &refusalReason);
    static void editAgain(data::ClientDataSet &ds);

    TQDatasetLog *m_log;
};

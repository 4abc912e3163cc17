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
//
// A send that got no answer may still have been written: the server can die after its commit and
// before its reply. When the same record is sent again and refused, the server's row is read back;
// if it holds exactly the values sent, that earlier send is what the refusal met, and the change
// counts as saved (AlreadyStored) instead of being reported as another user's.
class ChangeSender
{
    Q_DECLARE_TR_FUNCTIONS(TfrmFormaMaestro)
public:
    // serverLost: true once a call found the server gone (the connection's lost()).
    explicit ChangeSender(TQDatasetLog *log, std::function<bool()> serverLost = {});

    static bool isEditing(const data::ClientDataSet *ds);

    enum class Outcome {
        Nothing,       // no change to send
        Applied,       // the server took it now
        AlreadyStored, // an earlier send that got no answer had stored it
    };

    // Posts a pending edit, then applies.
    Outcome save(data::ClientDataSet &ds);
    // Sends the change log; on a refusal the record is edited again with the user's values and
    // the reason raised.
    Outcome apply(data::ClientDataSet &ds);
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
    // After a send that followed an unanswered one: the dataset as the server holds it now.
    static void readAgain(data::ClientDataSet &ds);
    // The server's row of the current record's key holds every data field as the record does.
    static bool serverHoldsRecord(data::ClientDataSet &ds);

    TQDatasetLog *m_log;
    std::function<bool()> m_serverLost;
    // The record whose last send got no answer: its dataset and key.
    const data::ClientDataSet *m_unansweredSet = nullptr;
    QString m_unansweredKey;
};

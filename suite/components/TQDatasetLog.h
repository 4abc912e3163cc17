#pragma once

#include <QDateTime>
#include <QList>
#include <QObject>
#include <QString>

class QWidget;

namespace data {
class ClientDataSet;
}

// The log of what a form did to its dataset in this session: every insert, change and delete
// sent to the server, with the user, the record's key and whether the server applied it or why it
// refused. It lets the user see what has been saved; it is kept in memory, not written anywhere.
class TQDatasetLog : public QObject
{
    Q_OBJECT
public:
    struct Entry
    {
        QDateTime when;
        QString user;
        QString operation; // "Inserción", "Modificación", "Borrado"
        QString key;
        QString result; // "Aplicado" or the server's reason
    };

    explicit TQDatasetLog(QObject *parent = nullptr);
    ~TQDatasetLog() override;

    void record(const QString &operation, const QString &key, const QString &result);
    // The current record's key as the log names it ("COD_EMPR=1, TIP_JEDE=D, COD_JEDE=26"), or
    // with the fields' labels for the user ("Empresa 1, Tipo D, Código Designación 26").
    static QString keyOf(const data::ClientDataSet &ds, bool labels = false);
    const QList<Entry> &entries() const { return m_entries; }
    void clear() { m_entries.clear(); }
    // Entries kept at most; the oldest go first.
    static constexpr int kMaxEntries = 1000;

    void show(QWidget *parent);

private:
    QList<Entry> m_entries;
};

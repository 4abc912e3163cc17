#pragma once

#include <QDateTime>
#include <QPointer>
#include <QString>
#include <QToolButton>

#include <memory>

namespace data {
class ClientDataSet;
class DataSource;
class RemoteServer;
}

// Notes on the current record of a form: the button opens a small editor for the note of the
// record under the cursor, identified by the company, the form (Forma) and the record's key
// fields. Notes are the company's data: kept by the application server (provider DtsPNotas)
// with the user who wrote them last and the server's time, seen by every user of the company.
class TQNotas : public QToolButton
{
    Q_OBJECT
public:
    explicit TQNotas(QWidget *parent = nullptr);
    ~TQNotas() override;

    QString TituloForma;
    QString Forma;

    data::DataSource *dataSource() const { return m_source; }
    void setDataSource(data::DataSource *source) { m_source = source; }
    void setConexion(data::RemoteServer *server) { m_server = server; }

    // The key of the current record: the values of the key fields ("1|D|25"), or empty when the
    // dataset is closed or empty.
    QString currentKey() const;

    struct Note
    {
        QString text;   // empty: no note
        QString user;   // who wrote it last
        QDateTime time; // when, by the server's clock
    };
    // The note of a record of the current company, as the server holds it now.
    Note note(const QString &key);
    // Writes (or, with a blank text, deletes) the note. A note another user changed since it was
    // read by note() is refused with the reason, and nothing is overwritten.
    void setNote(const QString &key, const QString &text);

    // Opens the editor on the current record. A note the server refuses keeps the editor open
    // with the user's text and the reason.
    void edit();

private:
    void open(const QString &key);

    QPointer<data::DataSource> m_source;
    data::RemoteServer *m_server = nullptr;
    std::unique_ptr<data::ClientDataSet> m_notes;
    QString m_key; // the record m_notes holds
};

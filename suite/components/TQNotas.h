#pragma once

#include <QPointer>
#include <QString>
#include <QToolButton>

namespace data {
class DataSource;
}

// Notes on the current record of a form: the button opens a small editor for the note of the
// record under the cursor, identified by the form (Forma) and the record's key fields. Notes
// live as long as the process: the application server offers no table for them, so they are the
// user's jottings for the working session, shared by every form of the process.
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

    // The key of the current record: the values of the key fields ("1|D|25"), or empty when the
    // dataset is closed or empty.
    QString claveActual() const;
    QString nota(const QString &clave) const;
    void setNota(const QString &clave, const QString &text);

    // Opens the editor on the current record.
    void editar();

private:
    QPointer<data::DataSource> m_source;
};

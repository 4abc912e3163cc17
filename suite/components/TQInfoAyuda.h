#pragma once

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QVariant>

class QLabel;

namespace data {
class DataSource;
}

// Information links: a label of a form becomes a link (hand cursor, underlined) that asks the task
// host to open the suite's program behind it on the value of the current record's key field.
// The data source is the owner form's "dtsFrm" unless one is set.
class TQInfoAyuda : public QObject
{
    Q_OBJECT
public:
    explicit TQInfoAyuda(QObject *owner = nullptr);
    ~TQInfoAyuda() override;

    // Makes each label a link to the program at the given paths (a variant array of strings, as
    // the application server reports them; the first path that names a program is used). Calling
    // it again replaces the paths.
    void AsignarEventosMouseDown(const QList<QLabel *> &labels, const QVariant &paths);
    // The link of label opens its program on keyField, with the value of field in the current
    // record.
    void CrearLlavesInformacion(const QString &keyField, const QString &field, QLabel *label);

    data::DataSource *dataSource() const;
    void setDataSource(data::DataSource *source) { m_dataSource = source; }

    // What a click on the label asks of the host right now; empty program when there is no path.
    struct Link
    {
        QStringList paths;
        QString keyField;
        QString field;
    };
    bool isLink(QLabel *label) const { return m_links.contains(label); }
    Link link(QLabel *label) const { return m_links.value(label); }
    // Opens the link of label as a click does.
    void open(QLabel *label);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void watch(QLabel *label);

    QHash<QLabel *, Link> m_links;
    QHash<const QObject *, QPointer<QLabel>> m_buddies; // the control each link label names
    QPointer<data::DataSource> m_dataSource;
};

#pragma once

#include <rtl/StringList.h>

#include <QToolButton>

#include <functional>

namespace data {
class ClientDataSet;
class RemoteServer;
}

// The lookup-field button: a small flat button beside an edit that carries one lookup request
// for the lookup dialog. The caller fills SQL before each lookup; the dialog reads the request,
// writes Valores and ValorLookUp. Name is the component name (objectName).
class TQPField : public QToolButton
{
    Q_OBJECT
public:
    explicit TQPField(QWidget *parent = nullptr);
    ~TQPField() override;

    QString Name() const { return objectName(); }
    // 0: the dialog runs the query at once; any other value: query by example first.
    qint32 Tag() const { return m_tag; }
    void setTag(qint32 tag) { m_tag = tag; }

    // The connection through which the dialog's temporary dataset reaches the server.
    data::RemoteServer *Conexion() const { return m_connection; }
    void setConexion(data::RemoteServer *connection) { m_connection = connection; }
    // Target dataset of accepted values; nullptr: values are only handed back.
    data::ClientDataSet *DataSet() const { return m_dataSet; }
    void setDataSet(data::ClientDataSet *dataSet) { m_dataSet = dataSet; }

    QString Titulo;
    QString LookUpField;
    QString ValorLookUp;
    rtl::StringList Variables;
    rtl::StringList Valores;
    rtl::StringList SQL;
    rtl::StringList Destino;
    rtl::StringList Titulos;

    // The click event of the form description; runs inside the handler guard.
    std::function<void()> onClick;

private:
    qint32 m_tag = 0;
    data::RemoteServer *m_connection = nullptr;
    data::ClientDataSet *m_dataSet = nullptr;

protected:
    // Flat as it is, the button shows when the keyboard is on it.
    void paintEvent(QPaintEvent *event) override;
};

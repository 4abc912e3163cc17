#pragma once

// A report binding over rows held in memory: the smallest dataset the engine can walk, so that
// the engine's own cases need no server.
#include <report/DataBinding.h>
#include <rtl/Exceptions.h>

#include <QList>
#include <QVariantMap>

class MemoryBinding : public report::DataBinding
{
public:
    explicit MemoryBinding(QString name, QList<QVariantMap> rows = {})
        : m_name(std::move(name))
        , rows(std::move(rows))
    {
    }

    QString userName() const override { return m_name; }
    void beginReport() override { ++begun; }
    void endReport() override { ++ended; }
    void first() override
    {
        m_row = 0;
        ++firstCalls;
    }
    void next() override { ++m_row; }
    bool eof() const override { return m_row >= rows.size(); }
    bool hasRecord() const override { return m_row >= 0 && m_row < rows.size(); }
    QString fieldText(const QString &field) const override { return value(field).toString(); }
    QByteArray fieldBytes(const QString &field) const override
    {
        return value(field).toByteArray();
    }

    QString m_name;
    QList<QVariantMap> rows;
    int m_row = 0;
    int begun = 0, ended = 0, firstCalls = 0;
    int failAtRow = -1; // reading this row throws, as a failing calculated field does

private:
    QVariant value(const QString &field) const
    {
        if (!hasRecord())
            return {};
        if (m_row == failAtRow)
            throw rtl::DatabaseError(QStringLiteral("Fallo al calcular la fila %1").arg(m_row));
        if (!rows[m_row].contains(field))
            throw rtl::DatabaseError(QStringLiteral("Campo '%1' no encontrado").arg(field));
        return rows[m_row].value(field);
    }
};

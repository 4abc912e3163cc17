#pragma once

#include <data/DataPacket.h>
#include <data/RemoteServer.h>
#include <rtl/Exceptions.h>

#include <QStringList>

// A remote server for widget tests that need rows but no database: every statement answers the
// same packet (no rows when the statement asks for none with "1=0"), and every command text is
// kept so that a test can see exactly what would have reached the server.
class FakeServer : public data::RemoteServer
{
public:
    data::DataPacket packet;
    QStringList commands;

    data::DataPacket getRecords(const QString &, const QString &commandText,
                                const QList<data::Param> &) override
    {
        commands << commandText;
        data::DataPacket answer = packet;
        if (commandText.contains(QLatin1String("1=0")))
            answer.rows.clear();
        return answer;
    }

    data::ApplyResult applyUpdates(const QString &, const data::Delta &delta, int) override
    {
        return data::ApplyResult {int(delta.rows.size()), {}};
    }

    QVariant invoke(const QString &method, QVariantList &) override
    {
        throw rtl::ConnectionError(QStringLiteral("Método no disponible: ") + method);
    }

    // Designations as the lookup reads them: a code and a name per row.
    static data::DataPacket designations(const QList<QPair<int, QString>> &rows)
    {
        data::DataPacket p;
        p.fields = {data::FieldDef {QStringLiteral("COD_JEDE"), data::FieldType::Integer},
                    data::FieldDef {QStringLiteral("NOM_JEDE"), data::FieldType::String, 60}};
        for (const auto &r : rows)
            p.rows.append(data::Row {r.first, r.second});
        return p;
    }
};

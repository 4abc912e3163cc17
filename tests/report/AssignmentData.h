#pragma once

// Datasets shaped like the data module's QryGnEmpre and QryNmAdesi, filled through an in-process
// provider: the report's own cases run on them without a server. The calculated fields come from
// a table per designation, the way the tree walk would give them.
#include <data/ClientDataSet.h>
#include <data/RemoteServer.h>

#include <QMap>
#include <QStringList>

struct Assignment
{
    int codJede = 0;
    QString designation;
    int codArbo = 1;
    QString tree = QStringLiteral("Estructura organizacional");
    QStringList levels; // "code name" pairs from level 1 down; fewer than seven leave blanks
};

class AssignmentServer : public data::RemoteServer
{
public:
    data::DataPacket company;
    data::DataPacket assignments;
    int calls = 0;
    data::DataPacket getRecords(const QString &provider, const QString &,
                                const QList<data::Param> &) override
    {
        ++calls;
        return provider == QLatin1String("DtsGnEmpre") ? company : assignments;
    }
    data::ApplyResult applyUpdates(const QString &, const data::Delta &, int) override
    {
        return {};
    }
    QVariant invoke(const QString &, QVariantList &) override { return {}; }
};

class AssignmentData
{
public:
    AssignmentData();
    void setCompany(const QString &name, double nit, const QByteArray &picture = {});
    void setAssignments(const QList<Assignment> &rows); // reopens QryNmAdesi
    void open();

    AssignmentServer server;
    data::ClientDataSet QryGnEmpre;
    data::ClientDataSet QryNmAdesi;
    int calcCalls = 0;

private:
    QMap<int, Assignment> m_byCode;
};

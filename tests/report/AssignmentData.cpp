/*
 * Feeds the report tests with company and assignment rows through real client datasets and an
 * in-process server. The constructor declares the fields and the calculation handler; setCompany
 * and setAssignments fill the server's packets, and opening a dataset fetches them. The
 * designation, tree and level names do not travel in the packets: the handler looks them up by
 * COD_JEDE in a map filled together with the rows.
 */
#include "AssignmentData.h"

#include <data/Field.h>

using namespace data;

AssignmentData::AssignmentData()
{
    QryGnEmpre.setRemoteServer(&server);
    QryGnEmpre.setProviderName(QStringLiteral("DtsGnEmpre"));
    QryNmAdesi.setRemoteServer(&server);
    QryNmAdesi.setProviderName(QStringLiteral("DtsPNmAdesi"));
    QryNmAdesi.setCommandText(QStringLiteral("SELECT * FROM NM_ADESI\r\n"));
    // The order matters: setAssignments copies these nine fields by position, 0 to 8, as the
    // packet's layout and lists its row values in the same order. A new stored field must be added
    // in all three places.
    for (const auto &[name, type, size] :
         std::initializer_list<std::tuple<const char *, FieldType, int>> {
             {"ACT_USUA", FieldType::String, 8},
             {"ACT_HORA", FieldType::DateTime, 0},
             {"ACT_ESTA", FieldType::String, 1},
             {"COD_EMPR", FieldType::SmallInt, 0},
             {"TIP_JEDE", FieldType::String, 1},
             {"COD_JEDE", FieldType::SmallInt, 0},
             {"COD_ARBO", FieldType::SmallInt, 0},
             {"IDE_ARBO", FieldType::String, 2},
             {"RMT_ANIV", FieldType::Integer, 0}})
        QryNmAdesi.addField(QString::fromLatin1(name), type, size);
    QryNmAdesi.addField(QStringLiteral("DtfNmbDesig"), FieldType::String, 250,
                        FieldKind::Calculated);
    for (int i = 1; i <= 7; ++i)
        QryNmAdesi.addField(QStringLiteral("DtfCodNiv%1").arg(i), FieldType::SmallInt, 0,
                            FieldKind::Calculated);
    for (int i = 1; i <= 7; ++i)
        QryNmAdesi.addField(QStringLiteral("DtfNmbNiv%1").arg(i), FieldType::String, 250,
                            FieldKind::Calculated);
    QryNmAdesi.addField(QStringLiteral("DtfNmbArbol"), FieldType::String, 250,
                        FieldKind::Calculated);
    // The handler holds a pointer to this object and reads its map, so the object must stay where
    // it is while the dataset is in use.
    QryNmAdesi.onCalcFields = [this](ClientDataSet &ds) {
        ++calcCalls;
        // A code missing from the map gives a default Assignment: no designation or levels, but
        // the default tree name.
        const Assignment a =
            m_byCode.value(ds.fieldByName(QStringLiteral("COD_JEDE"))->asInteger());
        ds.fieldByName(QStringLiteral("DtfNmbDesig"))->setAsString(a.designation);
        ds.fieldByName(QStringLiteral("DtfNmbArbol"))->setAsString(a.tree);
        for (int i = 0; i < a.levels.size() && i < 7; ++i) {
            const QString level = a.levels[i];
            // The text splits at the first blank: "12 Ventas Norte" gives code 12 and name "Ventas
            // Norte". Without a blank the index is -1, and the whole text serves as both.
            const int blank = level.indexOf(QLatin1Char(' '));
            ds.fieldByName(QStringLiteral("DtfCodNiv%1").arg(i + 1))
                ->setAsInteger(level.left(blank).toInt());
            ds.fieldByName(QStringLiteral("DtfNmbNiv%1").arg(i + 1))
                ->setAsString(level.mid(blank + 1));
        }
    };
    setCompany(QStringLiteral("Industrias Andinas S.A."), 900123456);
}

// Replaces the single company row but does not refresh QryGnEmpre; a dataset already open shows
// the change after the next open(). An empty picture is sent as null.
void AssignmentData::setCompany(const QString &name, double nit, const QByteArray &picture)
{
    server.company.fields = {
        FieldDef {"COD_EMPR", FieldType::SmallInt},   FieldDef {"INI_EMPR", FieldType::String, 10},
        FieldDef {"NOM_EMPR", FieldType::String, 80}, FieldDef {"BMP_REPO", FieldType::Blob},
        FieldDef {"NIT_EMPR", FieldType::Float},      FieldDef {"PAI_EMPR", FieldType::SmallInt}};
    server.company.rows = {{QVariant(1), QVariant(QStringLiteral("IASA")), QVariant(name),
                            picture.isEmpty() ? QVariant() : QVariant(picture), QVariant(nit),
                            QVariant(57)}};
}

void AssignmentData::setAssignments(const QList<Assignment> &rows)
{
    m_byCode.clear();
    server.assignments.fields.clear();
    for (int i = 0; i < 9; ++i) {
        const Field *f = QryNmAdesi.field(i);
        server.assignments.fields.append(FieldDef {f->fieldName(), f->dataType(), f->size()});
    }
    server.assignments.rows.clear();
    for (const Assignment &a : rows) {
        // With a repeated code the last assignment wins in the map, so both rows would show its
        // calculated names.
        m_byCode.insert(a.codJede, a);
        server.assignments.rows.append(
            {QVariant(QStringLiteral("JPEREZ")),
             QVariant(QDateTime(QDate(2026, 1, 2), QTime(3, 4, 5))), QVariant(QStringLiteral("A")),
             QVariant(1), QVariant(QStringLiteral("D")), QVariant(a.codJede), QVariant(a.codArbo),
             QVariant(QStringLiteral("BI")), QVariant(a.levels.size())});
    }
    // Closing first makes the dataset fetch the new rows. Map and packet are complete by then, as
    // the handler depends on the map.
    if (QryNmAdesi.active())
        QryNmAdesi.close();
    QryNmAdesi.open();
}

void AssignmentData::open()
{
    if (QryGnEmpre.active())
        QryGnEmpre.close();
    QryGnEmpre.open();
    // Rows given earlier through setAssignments are kept; an empty set is loaded only if none was
    // opened.
    if (!QryNmAdesi.active())
        setAssignments({});
}

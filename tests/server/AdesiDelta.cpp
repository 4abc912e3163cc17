/*
 * Builds test deltas in two steps: adesiDelta() lays out the fields, and adesiInsert() takes that
 * layout and adds one inserted row whose values match the fields by position.
 */
#include "AdesiDelta.h"

#include <QDateTime>

data::Delta adesiDelta()
{
    data::Delta d;
    const char *names[] = {"ACT_USUA", "ACT_HORA", "ACT_ESTA", "COD_EMPR", "TIP_JEDE",
                           "COD_JEDE", "COD_ARBO", "IDE_ARBO", "RMT_ANIV"};
    for (const char *n : names) {
        data::FieldDef f;
        f.name = QString::fromLatin1(n);
        const bool key = f.name == "COD_EMPR" || f.name == "TIP_JEDE" || f.name == "COD_JEDE";
        // The key fields get an explicit set of flags in place of the defaults, not on top of
        // them.
        f.providerFlags = key ? (data::pfInUpdate | data::pfInWhere | data::pfInKey)
                              : data::kDefaultProviderFlags;
        d.fields.append(f);
    }
    return d;
}

data::Delta adesiInsert(int jede, qint64 clientId)
{
    data::Delta d = adesiDelta();
    data::DeltaRow r;
    r.kind = data::DeltaRow::Kind::Insert;
    r.clientId = clientId;
    // The order is that of names[]: jede is sixth, under COD_JEDE. A field added there needs its
    // value at the same place here.
    r.current = {QStringLiteral("JPEREZ"),
                 QDateTime::currentDateTime(),
                 QStringLiteral("A"),
                 1,
                 QStringLiteral("D"),
                 jede,
                 1,
                 QStringLiteral("BI"),
                 3};
    d.rows.append(r);
    return d;
}

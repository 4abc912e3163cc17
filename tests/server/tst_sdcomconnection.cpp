// The suite's connection against a real server: login and identity, the packet codec, the
// late-bound calls with by-reference arguments, stale updates, deadlines, a lost connection and
// TLS.
#include <suite/connection/SDCOMConnection.h>
#include <suite/context/Ugnnorma.h>

#include <data/DataPacket.h>
#include <rtl/DateTime.h>
#include <rtl/Exceptions.h>
#include <rtl/Variants.h>

#include <QDateTime>
#include <QtTest>

#include <AdesiDelta.h>
#include <ServerFixture.h>
#include <dazarova.grpc.pb.h>
#include <grpcpp/generic/async_generic_service.h>
#include <grpcpp/grpcpp.h>
#include <sys/stat.h>

#include <atomic>
#include <csignal>
#include <fstream>
#include <iterator>

namespace {

namespace pb = dazarova::v1;

// Given both to the demo server and to the client settings, so a login succeeds unless a test
// changes one side.
const QString kPassword = QStringLiteral("clave-de-prueba");
const QString kGuid = QStringLiteral("{5D0C7E21-9A4B-4C6F-B2D8-71E3A09F4C55}");
const QString kName = QStringLiteral("DAzArova.DAzArovaDmr");

// The base for each server started here; the TLS and Unix socket tests switch one more option on
// before starting theirs.
ServerFixture::Options demo()
{
    ServerFixture::Options o;
    o.demo = true;
    o.demoPassword = kPassword.toStdString();
    o.postgres = false;
    return o;
}

// Address, protocol, alias and CA file come from the fixture rather than constants, so the same
// helper fits a plain and a TLS server. The callers start the fixture first.
SDCOMConnection::Settings settingsFor(const ServerFixture &fx,
                                      const QString &user = QStringLiteral("JPEREZ"))
{
    SDCOMConnection::Settings s;
    s.server = QString::fromStdString(fx.address());
    s.protocol = QString::fromStdString(fx.protocol());
    s.alias = QString::fromStdString(fx.alias());
    s.user = user;
    s.password = kPassword;
    s.caFile = QString::fromStdString(fx.caFile());
    return s;
}

// A stand-in server on a free local port, in plain text; addService registers what it serves.
template<class AddService>
std::unique_ptr<grpc::Server> startStandIn(int &port, AddService addService)
{
    grpc::ServerBuilder builder;
    // Port 0 lets the system pick a free port. gRPC writes the chosen number through the pointer
    // during BuildAndStart, so port means nothing until this function returns.
    builder.AddListeningPort("127.0.0.1:0", grpc::InsecureServerCredentials(), &port);
    // Services have to be registered before BuildAndStart. The builder keeps only a pointer to
    // them, so callers declare the service ahead of the server and it is destroyed after it.
    addService(builder);
    // Null when the server could not start, which is why callers check both the pointer and the
    // port before connecting.
    return builder.BuildAndStart();
}

// fx's settings, for a stand-in server on port.
SDCOMConnection::Settings standInSettings(const ServerFixture &fx, int port)
{
    auto s = settingsFor(fx);
    s.server = QStringLiteral("127.0.0.1:%1").arg(port);
    s.protocol = QStringLiteral("tcp");
    s.caFile.clear();
    return s;
}

// The message of the connection error that call raises, or a note that it raised none.
template<class F>
QString connectionError(F call)
{
    try {
        call();
    } catch (const rtl::ConnectionError &e) {
        return e.message();
    } catch (const std::exception &e) {
        // Both notes begin with "<", so a test can tell a real connection error from any other
        // outcome by the first character alone.
        return QStringLiteral("<other error> ") + QString::fromUtf8(e.what());
    }
    return QStringLiteral("<no error>");
}

// A service that ends every call as a server does on its way down.
class EndsEveryCall : public grpc::CallbackGenericService
{
    // A generic service receives calls whatever their method name, so even the login of a
    // connecting client ends here.
    grpc::ServerGenericBidiReactor *CreateReactor(grpc::GenericCallbackServerContext *) override
    {
        class Ended : public grpc::ServerGenericBidiReactor
        {
        public:
            // Finishes without reading the request. The status text is empty, so whatever wording
            // the user sees has to be made on the client side.
            Ended() { Finish(grpc::Status(grpc::StatusCode::CANCELLED, "")); }
            // OnDone is the last callback gRPC makes on a reactor, so the object can free itself
            // here; freeing it sooner would leave gRPC holding a dangling pointer.
            void OnDone() override { delete this; }
        };
        return new Ended;
    }
};

// A server of an earlier version: it knows every call but reads sent together, and passes the
// ones it knows on to the real server.
class EarlierServer final : public pb::DAzArovaDmr::CallbackService
{
public:
    explicit EarlierServer(const ServerFixture &fx)
        : m_stub(pb::DAzArovaDmr::NewStub(grpc::CreateChannel(fx.address(), credentialsFor(fx))))
    {
    }
    // Atomic because gRPC's own threads raise it while the test thread reads it.
    std::atomic<int> reads {0};

    // Only the overridden methods work. The generated base class answers the others with
    // UNIMPLEMENTED, which is how this server shows that it doesn't know a call.
    grpc::ServerUnaryReactor *OpenSession(grpc::CallbackServerContext *ctx,
                                          const pb::OpenSessionRequest *req,
                                          pb::OpenSessionReply *rep) override
    {
        // Capturing by reference is fine because pass runs the lambda before it returns. The
        // upstream reply is written straight into rep, so nothing has to be copied back.
        return pass(ctx,
                    [&](grpc::ClientContext &c) { return m_stub->OpenSession(&c, *req, rep); });
    }
    grpc::ServerUnaryReactor *GetRecords(grpc::CallbackServerContext *ctx,
                                         const pb::GetRecordsRequest *req,
                                         pb::GetRecordsReply *rep) override
    {
        // Counted before forwarding, so a read that fails upstream is counted too.
        ++reads;
        return pass(ctx, [&](grpc::ClientContext &c) { return m_stub->GetRecords(&c, *req, rep); });
    }

private:
    // An empty CA file means the fixture serves plain text; otherwise the file's PEM text becomes
    // the only root trusted for the upstream channel.
    static std::shared_ptr<grpc::ChannelCredentials> credentialsFor(const ServerFixture &fx)
    {
        if (fx.caFile().empty())
            return grpc::InsecureChannelCredentials();
        std::ifstream in(fx.caFile());
        grpc::SslCredentialsOptions o;
        o.pem_root_certs.assign(std::istreambuf_iterator<char>(in), {});
        return grpc::SslCredentials(o);
    }
    // Makes the upstream call synchronously inside the callback, so the reply is complete and its
    // status known before the reactor is finished.
    template<class Call>
    grpc::ServerUnaryReactor *pass(grpc::CallbackServerContext *ctx, Call call)
    {
        // A gRPC client context serves a single call, so each forwarded call gets a new one.
        grpc::ClientContext upstream;
        // Metadata does not travel on by itself: without this copy the real server would get the
        // call with no authorization header. The values are not null-terminated, hence the
        // explicit size.
        for (const auto &[key, value] : ctx->client_metadata())
            if (key == "authorization")
                upstream.AddMetadata("authorization", std::string(value.data(), value.size()));
        grpc::ServerUnaryReactor *reactor = ctx->DefaultReactor();
        // The upstream status is handed over whole, so a refusal by the real server reaches the
        // client with its own code and text. The default reactor belongs to the context and must
        // not be deleted.
        reactor->Finish(call(upstream));
        return reactor;
    }
    std::unique_ptr<pb::DAzArovaDmr::Stub> m_stub;
};

} // namespace

// Qt Test runs the private slots in declaration order, with initTestCase first and cleanupTestCase
// last. A slot named with _data supplies the rows for the test of the same name, which then runs
// once per row.
class TstSDCOMConnection : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();

    void opensWithTheLoginAnswer();
    void refusesAnotherServer_data();
    void refusesAnotherServer();
    void wrongLoginIsOneClearMessage();
    void hostContextGivesTheSettings();
    void packetsComeTyped();
    void lateBoundCallsWriteArgumentsBack();
    void serverErrorsArriveInSpanish_data();
    void serverErrorsArriveInSpanish();
    void staleUpdateIsRefusedForTheSecondClient();

    void lostConnectionIsReopened_data();
    void lostConnectionIsReopened();
    void aWriteIsNotSentTwice();
    void everyCallHasADeadline();
    void tlsEndToEndAndPlaintextRefused();
    void loginOverAUnixSocket();
    void aCallTheServerEndsIsOneClearMessage();
    void readsSentTogetherGoOneByOneToAnEarlierServer();

private:
    // Shared by the tests that leave the server running as it is; those that kill, pause or
    // configure one differently start their own. Rows changed through this one stay changed for
    // the tests that follow.
    ServerFixture m_fx;
};

void TstSDCOMConnection::initTestCase()
{
    m_fx.start(demo());
}

void TstSDCOMConnection::cleanupTestCase()
{
    m_fx.stop();
}

void TstSDCOMConnection::opensWithTheLoginAnswer()
{
    SDCOMConnection c;
    c.ServerGUID = kGuid;
    c.ServerName = kName.toLower(); // names compare without regard to case
    c.setSettings(settingsFor(m_fx));
    // Giving the settings must not connect by itself; only the open below does.
    QVERIFY(!c.connected());
    c.open();
    QVERIFY(c.connected());
    QCOMPARE(c.loginInfo().userCode, QStringLiteral("JPEREZ"));
    QCOMPARE(c.loginInfo().userType, QStringLiteral("A"));
    QCOMPARE(c.loginInfo().companies.size(), 2);
    QCOMPARE(c.loginInfo().companies[1].code, 2);
    QCOMPARE(c.loginInfo().companies[1].name,
             QStringLiteral("Comercializadora del Pacífico Ltda."));
    // The value assigned as a plain member must also be readable through Qt's property system.
    QCOMPARE(c.property("ServerGUID").toString(), kGuid);
    c.close();
    QVERIFY(!c.connected());
}

void TstSDCOMConnection::refusesAnotherServer_data()
{
    QTest::addColumn<QString>("guid");
    QTest::addColumn<QString>("name");
    // Each row gets one half of the identity wrong and keeps the other right, so the class and the
    // name are each shown to be checked on their own.
    QTest::newRow("other class") << "{00000000-0000-0000-0000-000000000000}" << kName;
    QTest::newRow("other name") << kGuid << "Otro.Servidor";
}

void TstSDCOMConnection::refusesAnotherServer()
{
    QFETCH(QString, guid);
    QFETCH(QString, name);
    SDCOMConnection c;
    c.ServerGUID = guid;
    c.ServerName = name;
    // The login itself is valid, so only the identity can be the reason for the refusal.
    c.setSettings(settingsFor(m_fx));
    const QString msg = connectionError([&] { c.open(); });
    QVERIFY2(msg.contains(QStringLiteral("no es el servidor de aplicaciones esperado")),
             qPrintable(msg));
    QVERIFY(!c.connected());
    // Nothing is called on it afterwards either.
    QVERIFY(connectionError([&] {
                c.getRecords("DtsPTemporal", "SELECT 1 FROM GN_EMPRE", {});
            }).contains(QStringLiteral("no es el servidor")));
}

void TstSDCOMConnection::wrongLoginIsOneClearMessage()
{
    SDCOMConnection c;
    auto s = settingsFor(m_fx);
    s.password = QStringLiteral("mala");
    c.setSettings(s);
    // Compared whole, so any extra technical text around the message would fail the test.
    QCOMPARE(connectionError([&] { c.open(); }),
             QStringLiteral("Usuario o contraseña incorrectos"));
    // The wrong password is still in s, yet the error must be about the protocol: an unknown
    // protocol is reported ahead of the login. The same object is used again after its failed
    // open.
    s.protocol = QStringLiteral("smoke-signals");
    c.setSettings(s);
    QVERIFY(connectionError([&] {
                c.open();
            }).startsWith(QStringLiteral("Protocolo de conexión desconocido")));
}

void TstSDCOMConnection::hostContextGivesTheSettings()
{
    // These are process-wide values and have to be set before loadHostContext reads them. They
    // keep these values after the test.
    Ugnnorma::gStParSrv = QString::fromStdString(m_fx.address());
    Ugnnorma::gStProtocolo = QStringLiteral("tcp");
    Ugnnorma::gStAliasCnx = QStringLiteral("main");
    Ugnnorma::gStParUsu = QStringLiteral("MGOMEZ");
    Ugnnorma::gStParPas = kPassword;
    SDCOMConnection c;
    c.loadHostContext();
    QCOMPARE(c.settings().user, QStringLiteral("MGOMEZ"));
    c.open();
    // This user has one company where JPEREZ has two, so the count also shows that the login used
    // the user from the host context.
    QCOMPARE(c.loginInfo().companies.size(), 1);
}

void TstSDCOMConnection::packetsComeTyped()
{
    SDCOMConnection c;
    c.setSettings(settingsFor(m_fx));
    data::Param p;
    p.name = QStringLiteral("PSM_COD_EMPR");
    p.type = data::FieldType::SmallInt;
    p.value = 1;
    // There is no open() before this: the first call on a connection that has settings opens it.
    // The command text is empty, so the parameter alone picks the company, and one row comes back.
    const data::DataPacket e = c.getRecords(QStringLiteral("DtsGnEmpre"), QString(), {p});
    QCOMPARE(e.fields.size(), 6);
    QCOMPARE(e.fields[1].type, data::FieldType::String);
    QVERIFY(e.fields[1].fixed);
    QCOMPARE(e.rowCount(), 1);
    const data::Row empresa = e.row(0);
    // The type is checked as well as the value because toInt() would also accept the text "1"; the
    // codec has to deliver a real integer.
    QCOMPARE(empresa[0].typeId(), int(QMetaType::Int));
    QCOMPARE(empresa[0].toInt(), 1);
    QCOMPARE(empresa[2].toString(), QStringLiteral("Industrias Andinas S.A."));
    QCOMPARE(empresa[3].typeId(), int(QMetaType::QByteArray));
    // The first byte of a PNG lies outside ASCII, so it would not survive if the image were
    // handled as text on the way.
    QVERIFY(empresa[3].toByteArray().startsWith("\x89PNG"));
    QCOMPARE(empresa[4].typeId(), int(QMetaType::Double));

    const data::DataPacket a =
        c.getRecords(QStringLiteral("DtsPNmAdesi"),
                     QStringLiteral("SELECT * FROM NM_ADESI WHERE COD_JEDE = 1\r\n"), {});
    QCOMPARE(a.rowCount(), 2);
    QCOMPARE(a.fields[1].name, QStringLiteral("ACT_HORA"));
    QCOMPARE(a.row(0)[1].typeId(), int(QMetaType::QDateTime));
    QCOMPARE(a.fields[3].providerFlags,
             unsigned(data::pfInUpdate | data::pfInWhere | data::pfInKey));
    // Names are matched regardless of case: the answer writes them in capitals.
    const data::DataPacket n =
        c.getRecords(QStringLiteral("DtsPTemporal"),
                     QStringLiteral("select a.rmt_aniv from gn_anive a where a.cod_empr = 2"), {});
    QCOMPARE(n.fields[0].name, QStringLiteral("RMT_ANIV"));
    QVERIFY(n.rowCount() > 5);
}

void TstSDCOMConnection::lateBoundCallsWriteArgumentsBack()
{
    SDCOMConnection c;
    c.setSettings(settingsFor(m_fx));
    // The first argument is an array holding one program name. The last three are placeholders
    // which the call overwrites in this same list, so args must be a variable that outlives the
    // call.
    QVariantList args {QVariant(QVariantList {QStringLiteral("\"ZArAradu\"")}),
                       QStringLiteral("JPEREZ clave 1A"), QStringLiteral("?"), QStringLiteral("?"),
                       QVariant()};
    const QVariant result = c.AppServer().Invoke(QStringLiteral("BuscarPathProgramaArreglo"), args);
    // The method returns no value of its own; its results come back only through the arguments.
    QVERIFY(!result.isValid() || result.isNull());
    QCOMPARE(args[2].toString(), QStringLiteral("A"));
    QCOMPARE(args[3].toString(), QStringLiteral("JPEREZ"));
    QCOMPARE(args[4].typeId(), int(QMetaType::QVariantList));
    QCOMPARE(args[4].toList().size(), 1);
    // One entry per program asked for. Its three parts are separated by commas, and only the path
    // containing a space is in quotes; the quotes around the requested name are gone.
    QCOMPARE(args[4].toList()[0].toString(),
             QStringLiteral("/opt/suite/modulos/libZArAradu.so,\"/srv/programas "
                            "compartidos/nomina/libZArAradu.so\","
                            "libZArAradu.so"));

    // Invoke takes its argument list by reference, so a call without arguments still needs a
    // variable.
    QVariantList none;
    const double server =
        rtl::varToDouble(c.AppServer().Invoke(QStringLiteral("BuscarFechaServidor"), none));
    const double here = rtl::toDateTimeNumber(QDateTime::currentDateTime());
    // Both values count days, so 10.0 / 86400 allows ten seconds of difference, enough for the
    // round trip.
    QVERIFY2(qAbs(server - here) < 10.0 / 86400, qPrintable(QString::number(server - here)));
}

void TstSDCOMConnection::serverErrorsArriveInSpanish_data()
{
    QTest::addColumn<QString>("provider");
    QTest::addColumn<QString>("statement");
    QTest::addColumn<QString>("expected");
    QTest::newRow("write") << "DtsPTemporal"
                           << "DELETE FROM NM_ADESI"
                           << "Sentencia no permitida";
    // A plain SELECT gets the same refusal as the DELETE above, so the server judges the table as
    // well as the kind of statement.
    QTest::newRow("users table") << "DtsPTemporal"
                                 << "SELECT * FROM ZU_USUAR"
                                 << "Sentencia no permitida";
    QTest::newRow("bad column") << "DtsPTemporal"
                                << "SELECT NO_EXISTE FROM NM_JEDES"
                                << "Error en la sentencia";
    QTest::newRow("unknown provider") << "DtsNada"
                                      << ""
                                      << "no tiene el proveedor 'DtsNada'";
    // An empty provider tells the test to use the statement column as the name of a late-bound
    // method.
    QTest::newRow("unknown method") << ""
                                    << "Borrar"
                                    << "no tiene el método 'Borrar'";
}

void TstSDCOMConnection::serverErrorsArriveInSpanish()
{
    QFETCH(QString, provider);
    QFETCH(QString, statement);
    QFETCH(QString, expected);
    SDCOMConnection c;
    c.setSettings(settingsFor(m_fx));
    const QString msg = connectionError([&] {
        if (provider.isEmpty()) {
            QVariantList none;
            c.AppServer().Invoke(statement, none);
        } else {
            c.getRecords(provider, statement, {});
        }
    });
    QVERIFY2(msg.contains(expected), qPrintable(msg));
    // The connection stays usable after a refusal.
    QCOMPARE(c.getRecords("DtsPTemporal", "SELECT COD_EMPR FROM GN_EMPRE", {}).rowCount(), 2);
}

void TstSDCOMConnection::staleUpdateIsRefusedForTheSecondClient()
{
    SDCOMConnection a, b;
    a.setSettings(settingsFor(m_fx));
    b.setSettings(settingsFor(m_fx));
    const QString sql =
        QStringLiteral("SELECT * FROM NM_ADESI WHERE COD_EMPR = 1 AND COD_JEDE = 12");
    // Both clients read the row before either one writes. That order is what makes the second copy
    // stale.
    const data::Row readA = a.getRecords("DtsPNmAdesi", sql, {}).row(0);
    const data::Row readB = b.getRecords("DtsPNmAdesi", sql, {}).row(0);
    QCOMPARE(readA.size(), 9);

    // Builds a one-row change from a row as it was read. The original keeps the values the client
    // saw, and that is what lets the server notice that the row has since changed.
    auto modify = [](const data::Row &orig, int node, qint64 id) {
        data::Delta d = adesiDelta();
        data::DeltaRow r;
        r.kind = data::DeltaRow::Kind::Modify;
        r.clientId = id;
        r.original = orig;
        r.current = orig;
        r.current[8] = node;
        r.current[2] = QStringLiteral("M");
        // One flag per field, so the length must match the nine columns checked above. Only
        // columns 8 and 2 are marked as changed.
        r.changed = QList<bool>(9, false);
        r.changed[8] = r.changed[2] = true;
        d.rows.append(r);
        return d;
    };
    const data::ApplyResult first = a.applyUpdates("DtsPNmAdesi", modify(readA, 50, 1), 0);
    QCOMPARE(first.applied, 1);
    QVERIFY(first.errors.isEmpty());
    // The first update has set column 8 to 50, but readB still carries the older value as its
    // original, so no row matches and the 60 is refused. The error carries clientId 2, which ties
    // it to the row sent.
    const data::ApplyResult second = b.applyUpdates("DtsPNmAdesi", modify(readB, 60, 2), 0);
    QCOMPARE(second.applied, 0);
    QCOMPARE(second.errors.size(), 1);
    QCOMPARE(second.errors[0].clientId, 2);
    QCOMPARE(second.errors[0].message,
             QStringLiteral("El registro no se encontró o fue modificado por otro usuario"));
    QCOMPARE(m_fx.scalar("SELECT RMT_ANIV FROM NM_ADESI WHERE COD_EMPR = 1 AND COD_JEDE = 12"),
             std::string("50"));
}

void TstSDCOMConnection::lostConnectionIsReopened_data()
{
    QTest::addColumn<bool>("sessionKept");
    QTest::newRow("session kept") << true;
    QTest::newRow("session gone") << false;
}

// A read on a connection whose server was restarted meanwhile is answered. The connection may
// find the old socket closed (the read is sent again after a fresh login) or may have reconnected
// quietly, which of the two depends on when gRPC polled the socket. A session lives in the
// database and so outlives the restart; a server that no longer knows it (gone) always makes the
// connection log in again, whichever way it went.
void TstSDCOMConnection::lostConnectionIsReopened()
{
    QFETCH(bool, sessionKept);
    ServerFixture fx;
    fx.start(demo());
    SDCOMConnection c;
    c.setSettings(settingsFor(fx));
    const QString sql = QStringLiteral("SELECT COD_EMPR FROM GN_EMPRE");
    // This first read opens the session that the restart then interrupts.
    QCOMPARE(c.getRecords("DtsPTemporal", sql, {}).rowCount(), 2);
    fx.kill();
    if (!sessionKept)
        fx.exec("DELETE FROM ZU_SESIO");
    // Cleared between the kill and the restart, so the logins and statements counted below belong
    // to the restarted server alone.
    fx.clearLog();
    fx.restart();
    QCOMPARE(QString::fromStdString(fx.address()), c.settings().server); // same port again
    QCOMPARE(c.getRecords("DtsPTemporal", sql, {}).rowCount(), 2);
    QVERIFY(!c.lost());
    const std::string log = fx.log();
    size_t logins = 0;
    // The search resumes one character after each match; without the ++pos it would find the same
    // login line for ever.
    for (size_t pos = 0;
         (pos = log.find("Sesión abierta para el usuario JPEREZ", pos)) != std::string::npos; ++pos)
        ++logins;
    if (sessionKept)
        QVERIFY2(logins <= 1, qPrintable(QString::number(logins)));
    else
        QCOMPARE(logins, size_t(1));
    // Run once by the restarted server: a read is sent again only when it cannot have arrived.
    QCOMPARE(fx.statements("DtsPTemporal").size(), size_t(1));
}

void TstSDCOMConnection::aWriteIsNotSentTwice()
{
    ServerFixture fx;
    fx.start(demo());
    SDCOMConnection c;
    c.setSettings(settingsFor(fx));
    c.open();
    // Attached after the open, so the counts below cover only what follows the loss.
    QSignalSpy lost(&c, &SDCOMConnection::lostChanged);
    fx.kill();

    const data::Delta d = adesiInsert(35, 1);
    const QString msg = connectionError([&] { c.applyUpdates("DtsPNmAdesi", d, 0); });
    QVERIFY2(msg.startsWith(QStringLiteral("No se pudo comunicar con el servidor de aplicaciones")),
             qPrintable(msg));
    QVariantList none;
    QVERIFY(connectionError([&] {
                c.invoke("BuscarFechaServidor", none);
            }).startsWith("No se pudo comunicar"));
    // Lost once, however many calls find it out; a try while the server is away fails quietly.
    QVERIFY(c.lost());
    QVERIFY(!c.probe());
    QCOMPARE(lost.size(), 1);
    QCOMPARE(lost[0][0].toBool(), true);

    fx.restart();
    // A try is a login: the server answers and nothing else is sent.
    QVERIFY(c.probe());
    QVERIFY(!c.lost());
    QCOMPARE(lost.size(), 2);
    QCOMPARE(lost[1][0].toBool(), false);
    // The next call reopens; the refused write was not sent again behind the user's back.
    QCOMPARE(c.getRecords("DtsPTemporal", "SELECT COD_EMPR FROM GN_EMPRE", {}).rowCount(), 2);
    QCOMPARE(fx.scalar("SELECT COUNT(*) FROM NM_ADESI WHERE COD_EMPR = 1 AND COD_JEDE = 35"),
             std::string("0"));
    // The very same delta is accepted now that the caller sends it again, taking the count from 0
    // to 1. So the earlier 0 was not due to a faulty row.
    QCOMPARE(c.applyUpdates("DtsPNmAdesi", d, 0).applied, 1);
    QCOMPARE(fx.scalar("SELECT COUNT(*) FROM NM_ADESI WHERE COD_EMPR = 1 AND COD_JEDE = 35"),
             std::string("1"));
}

void TstSDCOMConnection::everyCallHasADeadline()
{
    ServerFixture fx;
    fx.start(demo());
    SDCOMConnection c;
    c.setSettings(settingsFor(fx));
    // Opened under the normal deadline, so that the 300 ms set next apply to the read and not to
    // the login.
    c.open();
    c.setDeadline(300);
    ::kill(fx.pid(), SIGSTOP);
    QElapsedTimer t;
    t.start();
    // A stopped process keeps its sockets open, so the call meets silence and not a closed
    // connection. The message is checked only after SIGCONT, because a failed check returns at
    // once and would leave the server stopped.
    const QString msg =
        connectionError([&] { c.getRecords("DtsPTemporal", "SELECT COD_EMPR FROM GN_EMPRE", {}); });
    ::kill(fx.pid(), SIGCONT);
    QVERIFY2(msg.contains(QStringLiteral("no respondió en 0.3 s")), qPrintable(msg));
    // A loose limit, far above 300 ms, so a slow machine passes while a call that ignored its
    // deadline would not.
    QVERIFY(t.elapsed() < 5000);
    c.setDeadline(30000);
    QCOMPARE(c.getRecords("DtsPTemporal", "SELECT COD_EMPR FROM GN_EMPRE", {}).rowCount(), 2);
}

void TstSDCOMConnection::tlsEndToEndAndPlaintextRefused()
{
    ServerFixture fx;
    auto o = demo();
    o.tls = true;
    fx.start(o);
    SDCOMConnection c;
    auto s = settingsFor(fx);
    QCOMPARE(s.protocol, QStringLiteral("tls"));
    c.setSettings(s);
    c.open();
    QCOMPARE(c.getRecords("DtsPTemporal", "SELECT COD_EMPR FROM GN_EMPRE", {}).rowCount(), 2);

    SDCOMConnection plain;
    s.protocol = QStringLiteral("tcp");
    // Same server, user and password as the connection that just worked; only the protocol
    // differs, so the failure comes from speaking plain text to a TLS port.
    plain.setSettings(s);
    const QString msg = connectionError([&] { plain.open(); });
    QVERIFY2(msg.startsWith(QStringLiteral(
                 "No se pudo comunicar con el servidor de aplicaciones en 127.0.0.1:")),
             qPrintable(msg));
    QVERIFY(msg.contains(QStringLiteral("protocolo tcp")));
}

// Server and client on one machine: the socket is the server user's alone.
void TstSDCOMConnection::loginOverAUnixSocket()
{
    ServerFixture fx;
    auto o = demo();
    o.unixSocket = true;
    fx.start(o);
    // Drops the five characters of the "unix:" prefix, leaving the file path that stat needs.
    const std::string path = fx.unixAddress().substr(5);
    struct stat st
    {
    };
    QCOMPARE(::stat(path.c_str(), &st), 0);
    QVERIFY(S_ISSOCK(st.st_mode));
    // The mask keeps only the permission bits; 0600 means read and write for the owner and nothing
    // for anyone else.
    QCOMPARE(st.st_mode & 0777, mode_t(0600));

    SDCOMConnection c;
    auto s = settingsFor(fx);
    s.server = QString::fromStdString(fx.unixAddress());
    c.setSettings(s);
    c.open();
    QCOMPARE(c.loginInfo().userCode, QStringLiteral("JPEREZ"));
    QCOMPARE(c.getRecords("DtsPTemporal", "SELECT COD_EMPR FROM GN_EMPRE", {}).rowCount(), 2);

    SDCOMConnection wrong;
    s.password = QStringLiteral("otra-clave");
    wrong.setSettings(s);
    // Reaching the socket does not replace the login: a wrong password must still raise a
    // connection error, not one of the two "<" notes.
    QVERIFY(!connectionError([&] { wrong.open(); }).startsWith(QStringLiteral("<")));
}

// A server stopping or restarting ends the calls in progress: the user reads what happened,
// not gRPC's code word.
void TstSDCOMConnection::aCallTheServerEndsIsOneClearMessage()
{
    EndsEveryCall service;
    int port = 0;
    const std::unique_ptr<grpc::Server> server = startStandIn(
        port, [&](grpc::ServerBuilder &b) { b.RegisterCallbackGenericService(&service); });
    QVERIFY(server && port > 0);

    SDCOMConnection c;
    const auto s = standInSettings(m_fx, port);
    c.setSettings(s);
    const QString msg = connectionError([&] { c.open(); });
    QVERIFY2(msg.contains(QStringLiteral("interrumpió la llamada")), qPrintable(msg));
    // The message must also name the server address, so the user knows which server ended the
    // call.
    QVERIFY2(msg.contains(s.server), qPrintable(msg));
    server->Shutdown();
}

// A server that does not take reads together still answers every read, each asked on its own,
// and the connection stops sending them together.
void TstSDCOMConnection::readsSentTogetherGoOneByOneToAnEarlierServer()
{
    EarlierServer service(m_fx);
    int port = 0;
    const std::unique_ptr<grpc::Server> server =
        startStandIn(port, [&](grpc::ServerBuilder &b) { b.RegisterService(&service); });
    QVERIFY(server && port > 0);

    SDCOMConnection c;
    c.setSettings(standInSettings(m_fx, port));
    c.open();
    const QList<data::Read> reads = {
        {QStringLiteral("DtsPTemporal"), QStringLiteral("SELECT COD_EMPR FROM GN_EMPRE"), {}},
        {QStringLiteral("DtsPTemporal"), QStringLiteral("SELECT NOM_EMPR FROM GN_EMPRE"), {}}};
    // The first round meets a server that doesn't know the joint call; the second shows that the
    // connection still answers once it has learned that.
    for (int round = 1; round <= 2; ++round) {
        c.sendAhead(reads);
        for (const data::Read &r : reads)
            QCOMPARE(c.getRecords(r.provider, r.commandText, r.params).rowCount(), 2);
        c.dropAhead();
        QCOMPARE(c.readsAhead(), 0);
        // The running total must be 2 and then 4: each read reaches the server exactly once per
        // round, neither lost nor asked twice.
        QCOMPARE(service.reads.load(), 2 * round);
    }
    c.close();
    server->Shutdown();
}

// Runs the tests on a QCoreApplication, so no display is needed. The moc file is included below
// because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(TstSDCOMConnection)
#include "tst_sdcomconnection.moc"

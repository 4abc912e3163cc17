#include "SDCOMConnection.h"

#include "dazarova.grpc.pb.h"

#include <suite/connection/AppServerCodec.h>
#include <suite/connection/HeldAnswers.h>
#include <suite/context/Ugnnorma.h>

#include <rtl/Exceptions.h>
#include <ui/BusyCursor.h>

#include <QCoreApplication>
#include <QFile>
#include <QRandomGenerator>
#include <QRegularExpression>

#include <absl/synchronization/mutex.h>
#include <arpa/inet.h>
#include <grpcpp/generic/generic_stub.h>
#include <grpcpp/grpcpp.h>
#include <netdb.h>
#include <netinet/in.h>
#include <proto/CallLimits.h>
#include <sys/socket.h>

#include <algorithm>
#include <chrono>
#include <optional>
#include <stdexcept>
#include <string_view>
#include <utility>
#include <vector>

namespace pb = dazarova::v1;

class SDCOMConnection::Private
{
public:
    Settings settings;
    LoginInfo login;
    std::string token;
    std::shared_ptr<grpc::Channel> channel;
    std::unique_ptr<pb::DAzArovaDmr::Stub> stub;
    // GetRecords with its reply as it came, so the packet is read straight from its bytes.
    std::unique_ptr<grpc::GenericStub> rawStub;
    grpc::CompletionQueue rawQueue;
    bool open = false;
    // The transport failed: the next call builds a new channel and logs in again.
    bool broken = false;
    std::vector<std::string> addresses; // of settings.server, names with several expanded
    std::string current;                // the address of the session
    size_t next = 0;                    // where the next login starts
    bool spread = false;                // the start was picked for this connection
    // The server stopped answering, and nothing has reached it since.
    bool lost = false;
    HeldAnswers answers;

    // Reads sent ahead together, as one call in one write, until they are taken or dropped.
    struct Batch
    {
        grpc::ClientContext ctx;
        google::protobuf::Arena arena;
        pb::GetRecordsBatchRequest request;
        pb::GetRecordsBatchReply *reply = nullptr;
        grpc::Status status;
        std::unique_ptr<grpc::ClientAsyncResponseReader<pb::GetRecordsBatchReply>> call;
        bool done = false;
    };
    // One read of it; status and reply are its own once the call has ended.
    struct Ahead
    {
        std::string key;                         // as the held answers name it, without the tag
        std::optional<HeldAnswers::Answer> held; // the answer the tag names, kept for "unchanged"
        std::shared_ptr<Batch> batch;
        int index = 0;       // in the batch
        bool ofRows = false; // sent for rows to come: taken as often as asked, until dropped
        // Of a read for rows, its answer as the first step that took it read it.
        std::optional<data::DataPacket> packet;
        grpc::Status status;
        pb::GetRecordsReply *reply = nullptr;
        // As sent, with the tag of the held answer; the call's copy is the only one.
        const pb::GetRecordsRequest &request() const { return batch->request.reads(index); }
    };
    grpc::CompletionQueue queue;
    std::shared_ptr<Batch> batch;     // the call in flight for a calculation
    std::shared_ptr<Batch> rowsBatch; // the call in flight for rows to come
    std::vector<std::unique_ptr<Ahead>> ahead;
    quint64 calls = 0; // sent to the server, logins apart
    // The server of this channel takes no reads together: they go one by one, as asked.
    bool batchRefused = false;

    ~Private()
    {
        dropAll();
        void *tag = nullptr;
        bool ok = false;
        for (grpc::CompletionQueue *q : {&queue, &rawQueue}) {
            q->Shutdown();
            while (q->Next(&tag, &ok)) { }
        }
    }

    // A reply's bytes as they came, in one piece.
    struct RawReply
    {
        std::vector<grpc::Slice> slices;
        std::string joined; // when they came in several
        std::string_view bytes;
    };
    grpc::Status getRecordsRaw(const pb::GetRecordsRequest &req, RawReply &reply)
    {
        static const std::string method =
            std::string("/") + pb::DAzArovaDmr::service_full_name() + "/GetRecords";
        grpc::ClientContext ctx;
        prepare(ctx, true);
        grpc::Slice sent(req.SerializeAsString());
        const grpc::ByteBuffer request(&sent, 1);
        grpc::ByteBuffer received;
        grpc::Status st;
        const auto call = rawStub->PrepareUnaryCall(&ctx, method, request, &rawQueue);
        call->StartCall();
        call->Finish(&received, &st, &received);
        // Every call has its deadline: the queue gives this one back in time.
        void *tag = nullptr;
        bool ok = false;
        bool finished = false;
        while (!finished && rawQueue.Next(&tag, &ok))
            finished = tag == &received;
        if (!finished)
            return grpc::Status(grpc::StatusCode::CANCELLED, "Conexión cerrada");
        if (!st.ok())
            return st;
        reply = {};
        if (!received.Dump(&reply.slices).ok())
            return grpc::Status(grpc::StatusCode::INTERNAL, "Respuesta ilegible");
        if (reply.slices.size() == 1) {
            reply.bytes = std::string_view(reinterpret_cast<const char *>(reply.slices[0].begin()),
                                           reply.slices[0].size());
            return st;
        }
        reply.joined.reserve(received.Length());
        for (const grpc::Slice &s : reply.slices)
            reply.joined.append(reinterpret_cast<const char *>(s.begin()), s.size());
        reply.slices.clear();
        reply.bytes = reply.joined;
        return st;
    }

    void prepare(grpc::ClientContext &ctx, bool withSession) const
    {
        ctx.set_deadline(
            std::chrono::system_clock::now()
            + std::chrono::milliseconds(settings.deadlineMs > 0 ? settings.deadlineMs : 30000));
        if (withSession && !token.empty())
            ctx.AddMetadata("authorization", "Bearer " + token);
    }

    // Every call has its deadline, so the queue gives each one back in time.
    void waitFor(Batch &b)
    {
        void *tag = nullptr;
        bool ok = false;
        while (!b.done && queue.Next(&tag, &ok))
            static_cast<Batch *>(tag)->done = true;
    }

    // The read's own status and reply, from the call's.
    static void settle(Ahead &a)
    {
        const Batch &b = *a.batch;
        if (!b.status.ok()) {
            a.status = b.status;
            return;
        }
        if (a.index >= b.reply->answers_size()) {
            a.status =
                grpc::Status(grpc::StatusCode::INTERNAL,
                             "El servidor de aplicaciones no respondió a todas las lecturas");
            return;
        }
        pb::GetRecordsAnswer *answer = b.reply->mutable_answers(a.index);
        const int code = answer->code();
        a.status = code == 0
            ? grpc::Status::OK
            : grpc::Status(code > 0 && code <= int(grpc::StatusCode::UNAUTHENTICATED)
                               ? grpc::StatusCode(code)
                               : grpc::StatusCode::UNKNOWN,
                           answer->message());
        a.reply = answer->mutable_reply();
    }

    // The read sent ahead with this key, answered, or null (none, or the server takes no reads
    // together: the caller asks on its own).
    std::unique_ptr<Ahead> takeAhead(const std::string &key)
    {
        const auto it =
            std::find_if(ahead.begin(), ahead.end(),
                         [&](const std::unique_ptr<Ahead> &a) { return a->key == key; });
        if (it == ahead.end())
            return nullptr;
        waitFor(*(*it)->batch);
        std::unique_ptr<Ahead> taken;
        if ((*it)->ofRows) {
            // A copy, which keeps the call's answers alive past a drop.
            taken = std::make_unique<Ahead>(**it);
        } else {
            taken = std::move(*it);
            ahead.erase(it);
        }
        if (taken->batch->status.error_code() == grpc::StatusCode::UNIMPLEMENTED) {
            batchRefused = true;
            return nullptr;
        }
        settle(*taken);
        return taken;
    }

    void waitForAhead()
    {
        if (batch)
            waitFor(*batch);
        if (rowsBatch)
            waitFor(*rowsBatch);
    }

    // The reads of one call go: cancelled when not answered yet, and waited for.
    void drop(std::shared_ptr<Batch> &call, bool ofRows)
    {
        if (!call)
            return;
        if (!call->done)
            call->ctx.TryCancel();
        waitFor(*call);
        ahead.erase(
            std::remove_if(ahead.begin(), ahead.end(),
                           [&](const std::unique_ptr<Ahead> &a) { return a->ofRows == ofRows; }),
            ahead.end());
        call.reset();
    }
    void dropAhead() { drop(batch, false); }
    void dropRowsAhead() { drop(rowsBatch, true); }
    void dropAll()
    {
        dropAhead();
        dropRowsAhead();
    }

    // The reads not sent ahead yet go out as one call, up to as many as a call may carry.
    void send(const QList<data::Read> &reads, bool ofRows);

    // The answer of a read sent for rows, for the next steps that take it.
    void keepForRows(const std::string &key, const data::DataPacket &packet)
    {
        for (const std::unique_ptr<Ahead> &a : ahead)
            if (a->ofRows && a->key == key) {
                a->packet = packet;
                return;
            }
    }
};

namespace {

QString tr(const char *text)
{
    return QCoreApplication::translate("SDCOMConnection", text);
}

// One address per server: the entries of the list, and every address of a name that has several
// (each keeps its name for TLS).
struct Target
{
    std::string address;
    std::string tlsName; // empty: the address itself
};

std::vector<Target> targetsOf(const QString &server)
{
    std::vector<Target> out;
    for (const QString &entry :
         server.split(QRegularExpression(QStringLiteral("[,;\\s]+")), Qt::SkipEmptyParts)) {
        const std::string e = entry.toStdString();
        // A server on this machine: its socket file.
        if (e.rfind("unix:", 0) == 0) {
            out.push_back({e, {}});
            continue;
        }
        const auto colon = e.rfind(':');
        const std::string host = colon == std::string::npos ? e : e.substr(0, colon);
        const std::string port = colon == std::string::npos ? std::string() : e.substr(colon + 1);
        std::vector<std::string> found;
        addrinfo hints {};
        hints.ai_socktype = SOCK_STREAM;
        hints.ai_flags = AI_NUMERICSERV;
        addrinfo *res = nullptr;
        const bool literal =
            host.find_first_not_of("0123456789.") == std::string::npos || host.front() == '[';
        if (!literal && !port.empty()
            && getaddrinfo(host.c_str(), port.c_str(), &hints, &res) == 0) {
            for (addrinfo *a = res; a; a = a->ai_next) {
                char ip[INET6_ADDRSTRLEN] = {};
                const void *raw = a->ai_family == AF_INET6
                    ? static_cast<const void *>(
                        &reinterpret_cast<sockaddr_in6 *>(a->ai_addr)->sin6_addr)
                    : static_cast<const void *>(
                        &reinterpret_cast<sockaddr_in *>(a->ai_addr)->sin_addr);
                if (!inet_ntop(a->ai_family, raw, ip, sizeof ip))
                    continue;
                const std::string addr = a->ai_family == AF_INET6
                    ? "[" + std::string(ip) + "]:" + port
                    : std::string(ip) + ":" + port;
                if (std::find(found.begin(), found.end(), addr) == found.end())
                    found.push_back(addr);
            }
            freeaddrinfo(res);
        }
        if (found.size() > 1) {
            for (const auto &f : found)
                out.push_back({f, host});
        } else {
            out.push_back({e, {}});
        }
    }
    return out;
}

bool isTransportFailure(const grpc::Status &st)
{
    return st.error_code() == grpc::StatusCode::UNAVAILABLE
        || (st.error_code() == grpc::StatusCode::DEADLINE_EXCEEDED
            && st.error_message() == "Deadline Exceeded");
}

} // namespace

SDCOMConnection::SDCOMConnection(QObject *parent)
    : QObject(parent)
    , d(std::make_unique<Private>())
{
    // gRPC's locks keep no lock-order graph for deadlock reports: a debugging aid whose upkeep
    // costs every call a few per cent.
    static const bool untracked = [] {
        absl::SetMutexDeadlockDetectionMode(absl::OnDeadlockCycle::kIgnore);
        return true;
    }();
    (void)untracked;
}

SDCOMConnection::~SDCOMConnection()
{
    try {
        close();
    } catch (...) {
    }
}

void SDCOMConnection::setSettings(const Settings &settings)
{
    if (settings.server != d->settings.server)
        d->spread = false;
    d->settings = settings;
    d->broken = d->open; // a different server or user takes a new login
    d->answers.clear();  // what one login read is not named in another's requests
}

const SDCOMConnection::Settings &SDCOMConnection::settings() const
{
    return d->settings;
}

void SDCOMConnection::loadHostContext()
{
    Settings s = d->settings;
    s.server = Ugnnorma::gStParSrv.trimmed();
    s.protocol = Ugnnorma::gStProtocolo.trimmed().isEmpty() ? QStringLiteral("tcp")
                                                            : Ugnnorma::gStProtocolo.trimmed();
    s.alias = Ugnnorma::gStAliasCnx.trimmed();
    s.user = Ugnnorma::gStParUsu;
    s.password = Ugnnorma::gStParPas;
    const QByteArray ca = qgetenv("ZUV_TLS_CA_FILE");
    if (!ca.isEmpty())
        s.caFile = QString::fromLocal8Bit(ca);
    setSettings(s);
}

void SDCOMConnection::setDeadline(int milliseconds)
{
    d->settings.deadlineMs = milliseconds;
}

bool SDCOMConnection::connected() const
{
    return d->open;
}

void SDCOMConnection::setConnected(bool on)
{
    if (on && !d->open)
        open();
    else if (!on && d->open)
        close();
}

const SDCOMConnection::LoginInfo &SDCOMConnection::loginInfo() const
{
    return d->login;
}

QString SDCOMConnection::currentServer() const
{
    return d->open ? QString::fromStdString(d->current) : QString();
}

bool SDCOMConnection::lost() const
{
    return d->lost;
}

bool SDCOMConnection::probe()
{
    if (!d->lost)
        return true;
    try {
        open();
    } catch (const rtl::ConnectionError &) {
    }
    return !d->lost;
}

AppServerDispatch SDCOMConnection::AppServer()
{
    return AppServerDispatch(this);
}

// Notes whether the last exchange with the server failed in transport, and tells on a change.
static void noteTransport(SDCOMConnection &self, SDCOMConnection::Private &d, bool lost)
{
    if (d.lost == lost)
        return;
    d.lost = lost;
    emit self.lostChanged(lost);
}

// The error the user sees for a failed call.
static rtl::ConnectionError callError(const SDCOMConnection::Settings &s, const grpc::Status &st)
{
    const QString server = s.server.isEmpty() ? tr("(sin dirección)") : s.server;
    switch (st.error_code()) {
    case grpc::StatusCode::UNAVAILABLE:
        return rtl::ConnectionError(tr("No se pudo comunicar con el servidor de aplicaciones en %1 "
                                       "(protocolo %2). Revise la dirección, "
                                       "el protocolo y que el servidor esté en marcha.")
                                        .arg(server, s.protocol));
    case grpc::StatusCode::DEADLINE_EXCEEDED:
        if (st.error_message() == "Deadline Exceeded")
            return rtl::ConnectionError(tr("El servidor de aplicaciones en %1 no respondió en %2 s")
                                            .arg(server)
                                            .arg(double(s.deadlineMs) / 1000.0));
        break;
    case grpc::StatusCode::UNIMPLEMENTED:
        return rtl::ConnectionError(
            tr("El servicio en %1 no es el servidor de aplicaciones del módulo").arg(server));
    case grpc::StatusCode::CANCELLED:
        // This client cancels none of its calls: the server ended it on its way down.
        return rtl::ConnectionError(tr("El servidor de aplicaciones en %1 interrumpió la llamada: "
                                       "se detuvo o se está reiniciando. Vuelva a intentarlo.")
                                        .arg(server));
    default:
        break;
    }
    QString message = QString::fromStdString(st.error_message());
    if (message.isEmpty())
        message = tr("Error del servidor de aplicaciones (código %1)").arg(int(st.error_code()));
    return rtl::ConnectionError(message);
}

void SDCOMConnection::open()
{
    const Settings &s = d->settings;
    if (s.server.trimmed().isEmpty())
        throw rtl::ConnectionError(tr("No se indicó la dirección del servidor de aplicaciones"));
    std::shared_ptr<grpc::ChannelCredentials> creds;
    const QString protocol = s.protocol.trimmed().toLower();
    if (protocol == QLatin1String("tls")) {
        grpc::SslCredentialsOptions opts;
        if (!s.caFile.isEmpty()) {
            QFile f(s.caFile);
            if (!f.open(QIODevice::ReadOnly))
                throw rtl::ConnectionError(tr("No se puede leer el certificado %1").arg(s.caFile));
            opts.pem_root_certs = f.readAll().toStdString();
        }
        creds = grpc::SslCredentials(opts);
    } else if (protocol == QLatin1String("tcp") || protocol.isEmpty()) {
        creds = grpc::InsecureChannelCredentials();
    } else {
        throw rtl::ConnectionError(
            tr("Protocolo de conexión desconocido: %1 (se admiten tcp y tls)").arg(s.protocol));
    }
    const std::vector<Target> targets = targetsOf(s.server);
    if (targets.empty())
        throw rtl::ConnectionError(tr("No se indicó la dirección del servidor de aplicaciones"));
    if (!d->spread) {
        d->next = targets.size() > 1 ? QRandomGenerator::global()->bounded(int(targets.size())) : 0;
        d->spread = true;
    }
    // What was sent on the old session is not taken on the new one.
    d->dropAll();
    d->token.clear();
    d->open = false;
    d->broken = false;

    pb::OpenSessionRequest req;
    req.set_user(s.user.toStdString());
    req.set_password(s.password.toStdString());
    req.set_alias(s.alias.toStdString());
    pb::OpenSessionReply rep;
    grpc::Status st;
    size_t at = 0;
    for (size_t i = 0; i < targets.size(); ++i) {
        at = (d->next + i) % targets.size();
        grpc::ChannelArguments args;
        args.SetMaxReceiveMessageSize(256 * 1024 * 1024);
        args.SetMaxSendMessageSize(64 * 1024 * 1024);
        // A large answer (every node of a tree, for each record) comes in one go instead of
        // waiting for HTTP/2 window updates.
        args.SetInt("grpc.http2.lookahead_bytes", 8 * 1024 * 1024);
        if (!targets[at].tlsName.empty())
            args.SetSslTargetNameOverride(targets[at].tlsName);
        d->channel = grpc::CreateCustomChannel(targets[at].address, creds, args);
        d->stub = pb::DAzArovaDmr::NewStub(d->channel);
        d->rawStub = std::make_unique<grpc::GenericStub>(d->channel);
        d->batchRefused = false;
        grpc::ClientContext ctx;
        d->prepare(ctx, false);
        // With another server to try, a silent one is not waited for the whole deadline.
        if (targets.size() > 1 && (s.deadlineMs <= 0 || s.deadlineMs > 5000))
            ctx.set_deadline(std::chrono::system_clock::now() + std::chrono::seconds(5));
        rep.Clear();
        st = d->stub->OpenSession(&ctx, req, &rep);
        if (!isTransportFailure(st))
            break;
    }
    if (!st.ok()) {
        d->broken = true;
        noteTransport(*this, *d, isTransportFailure(st));
        throw callError(s, st);
    }
    noteTransport(*this, *d, false);
    d->current = targets[at].address;
    d->next = at;
    d->token = rep.session_token();
    const QString guid = QString::fromStdString(rep.server_guid());
    const QString name = QString::fromStdString(rep.server_name());
    const bool guidOk = ServerGUID.isEmpty() || guid.compare(ServerGUID, Qt::CaseInsensitive) == 0;
    const bool nameOk = ServerName.isEmpty() || name.compare(ServerName, Qt::CaseInsensitive) == 0;
    if (!guidOk || !nameOk) {
        grpc::ClientContext closeCtx;
        d->prepare(closeCtx, true);
        pb::CloseSessionReply ignored;
        d->stub->CloseSession(&closeCtx, pb::CloseSessionRequest(), &ignored);
        d->token.clear();
        d->stub.reset();
        d->rawStub.reset();
        d->channel.reset();
        throw rtl::ConnectionError(
            tr("El servidor en %1 no es el servidor de aplicaciones esperado: se esperaba "
               "%2 (%3) y respondió %4 (%5)")
                .arg(QString::fromStdString(targets[at].address), ServerGUID, ServerName, guid,
                     name));
    }
    LoginInfo info;
    info.userCode = QString::fromStdString(rep.user_code());
    info.userType = QString::fromStdString(rep.user_type());
    info.serverGuid = guid;
    info.serverName = name;
    for (const auto &c : rep.companies())
        info.companies.append(
            {c.code(), QString::fromStdString(c.initials()), QString::fromStdString(c.name())});
    d->login = info;
    d->open = true;
}

void SDCOMConnection::close()
{
    d->dropAll();
    if (d->open && d->stub && !d->broken) {
        grpc::ClientContext ctx;
        d->prepare(ctx, true);
        ctx.set_deadline(std::chrono::system_clock::now() + std::chrono::seconds(2));
        pb::CloseSessionReply ignored;
        d->stub->CloseSession(&ctx, pb::CloseSessionRequest(), &ignored);
    }
    d->token.clear();
    d->stub.reset();
    d->rawStub.reset();
    d->channel.reset();
    d->open = false;
    d->broken = false;
}

// Runs one call with a session: opens (or reopens after a failure) first. A call the server
// refused for its session never ran, so it is sent once more after a fresh login; a call lost in
// transport is sent again only when resend says it cannot have written.
template<class Call>
static void withSession(SDCOMConnection &self, SDCOMConnection::Private &d, bool resend, Call call)
{
    ui::showBusyUntilIdle();
    if (!d.open || d.broken)
        self.open();
    grpc::Status st = call();
    if (st.error_code() == grpc::StatusCode::UNAUTHENTICATED) {
        self.open();
        st = call();
    } else if (isTransportFailure(st)) {
        d.broken = true;
        // The server of the session is gone: the next login tries the others first.
        ++d.next;
        if (resend) {
            self.open();
            st = call();
            if (isTransportFailure(st)) {
                d.broken = true;
                ++d.next;
            }
        }
    }
    noteTransport(self, d, isTransportFailure(st));
    if (!st.ok())
        throw callError(d.settings, st);
}

static pb::GetRecordsRequest readRequest(const QString &provider, const QString &commandText,
                                         const QList<data::Param> &params)
{
    pb::GetRecordsRequest req;
    req.set_provider(provider.toStdString());
    req.set_command_text(commandText.toStdString());
    req.set_columnar(true);
    req.set_packed_texts(true);
    for (const data::Param &p : params)
        AppServerCodec::toProto(p, req.add_params());
    return req;
}

data::DataPacket SDCOMConnection::getRecords(const QString &provider, const QString &commandText,
                                             const QList<data::Param> &params)
{
    pb::GetRecordsRequest asked = readRequest(provider, commandText, params);
    const std::string request = asked.SerializeAsString();
    // Taken only from a session that answers: a broken one logs in again first, which drops it.
    const std::unique_ptr<Private::Ahead> ahead =
        d->open && !d->broken ? d->takeAhead(request) : nullptr;
    // The rows that share a read share its answer, read once.
    if (ahead && ahead->packet)
        return *ahead->packet;
    const HeldAnswers::Answer *held = nullptr;
    if (ahead) {
        held = ahead->held ? &*ahead->held : nullptr;
    } else if ((held = d->answers.find(request))) {
        asked.set_if_tag(held->tag);
    }
    const pb::GetRecordsRequest &req = ahead ? ahead->request() : asked;
    // Refused, most likely for the reads the session had at once: asked again once the others
    // sent with it have their answers, as if it had not been sent ahead (an answer refused for
    // its size is refused the same way again).
    bool answered = bool(ahead);
    if (ahead && ahead->status.error_code() == grpc::StatusCode::RESOURCE_EXHAUSTED) {
        answered = false;
        d->waitForAhead();
    }
    // A reply asked here is read straight from its bytes: a tree's answer is a hundred thousand
    // texts and more, which go into the column store without a message in between. A reply sent
    // ahead came as a message, parsed into the arena of its call.
    google::protobuf::Arena arena;
    pb::GetRecordsReply *own = nullptr;
    pb::GetRecordsReply *rep = nullptr;
    Private::RawReply raw;
    std::string_view packetBytes;
    withSession(*this, *d, true, [&] {
        if (std::exchange(answered, false)) {
            rep = ahead->reply;
            return ahead->status;
        }
        if (!own)
            own = google::protobuf::Arena::CreateMessage<pb::GetRecordsReply>(&arena);
        rep = own;
        rep->Clear();
        ++d->calls;
        packetBytes = {};
        grpc::Status st = d->getRecordsRaw(req, raw);
        if (st.ok() && !AppServerCodec::splitReply(raw.bytes, rep, packetBytes))
            st = grpc::Status(grpc::StatusCode::INTERNAL, "Respuesta ilegible");
        return st;
    });
    if (rep->unchanged()) {
        if (!held || rep->tag() != held->tag)
            throw rtl::ConnectionError(
                tr("El servidor de aplicaciones dio por vigente una respuesta que no se tiene"));
        d->keepForRows(request, held->packet);
        return held->packet;
    }
    std::optional<data::DataPacket> packet;
    try {
        packet = rep == own && !rep->has_packet() ? AppServerCodec::packetFromWire(packetBytes)
                                                  : AppServerCodec::fromProto(rep->packet());
    } catch (const std::out_of_range &) {
        // Texts whose sizes run past their bytes, an integer wider than its field.
        packet.reset();
    }
    if (!packet)
        throw rtl::ConnectionError(
            tr("El servidor de aplicaciones dio una respuesta que no se puede leer"));
    d->answers.keep(request, rep->tag(), *packet);
    d->keepForRows(request, *packet);
    return std::move(*packet);
}

void SDCOMConnection::Private::send(const QList<data::Read> &reads, bool ofRows)
{
    if (!open || broken || !stub || batchRefused)
        return;
    auto call = std::make_shared<Batch>();
    for (const data::Read &read : reads) {
        if (call->request.reads_size() == callLimits::readsTogether)
            break;
        pb::GetRecordsRequest request = readRequest(read.provider, read.commandText, read.params);
        auto a = std::make_unique<Ahead>();
        a->key = request.SerializeAsString();
        if (std::any_of(ahead.begin(), ahead.end(),
                        [&](const std::unique_ptr<Ahead> &o) { return o->key == a->key; }))
            continue;
        if (const HeldAnswers::Answer *held = answers.find(a->key)) {
            a->held = *held;
            request.set_if_tag(held->tag);
        }
        a->batch = call;
        a->index = call->request.reads_size();
        a->ofRows = ofRows;
        *call->request.add_reads() = std::move(request);
        ahead.push_back(std::move(a));
    }
    if (call->request.reads_size() == 0)
        return;
    call->reply = google::protobuf::Arena::CreateMessage<pb::GetRecordsBatchReply>(&call->arena);
    prepare(call->ctx, true);
    call->call = stub->AsyncGetRecordsBatch(&call->ctx, call->request, &queue);
    call->call->Finish(call->reply, &call->status, call.get());
    ++calls;
    (ofRows ? rowsBatch : batch) = std::move(call);
}

void SDCOMConnection::sendAhead(const QList<data::Read> &reads)
{
    d->dropAhead();
    d->send(reads, false);
}

void SDCOMConnection::dropAhead()
{
    d->dropAhead();
}

void SDCOMConnection::sendRowsAhead(const QList<data::Read> &reads)
{
    d->dropRowsAhead();
    d->send(reads, true);
}

void SDCOMConnection::dropRowsAhead()
{
    d->dropRowsAhead();
}

int SDCOMConnection::readsAhead() const
{
    return int(d->ahead.size());
}

quint64 SDCOMConnection::callsSent() const
{
    return d->calls;
}

data::ApplyResult SDCOMConnection::applyUpdates(const QString &provider, const data::Delta &delta,
                                                int maxErrors)
{
    // A write: no answer read before it is taken after it.
    d->dropAll();
    pb::ApplyUpdatesRequest req;
    req.set_provider(provider.toStdString());
    req.set_max_errors(maxErrors);
    AppServerCodec::toProto(delta, &req);
    pb::ApplyUpdatesReply rep;
    withSession(*this, *d, false, [&] {
        grpc::ClientContext ctx;
        d->prepare(ctx, true);
        rep.Clear();
        ++d->calls;
        return d->stub->ApplyUpdates(&ctx, req, &rep);
    });
    data::ApplyResult out;
    out.applied = rep.applied();
    for (const auto &e : rep.errors())
        out.errors.append({e.client_id(), QString::fromStdString(e.message())});
    return out;
}

QVariant SDCOMConnection::invoke(const QString &method, QVariantList &args)
{
    // A method may write.
    d->dropAll();
    pb::InvokeRequest req;
    req.set_method(method.toStdString());
    for (const QVariant &a : args)
        AppServerCodec::toProto(a, req.add_args());
    pb::InvokeReply rep;
    withSession(*this, *d, false, [&] {
        grpc::ClientContext ctx;
        d->prepare(ctx, true);
        rep.Clear();
        ++d->calls;
        return d->stub->Invoke(&ctx, req, &rep);
    });
    for (int i = 0; i < rep.args_size() && i < args.size(); ++i)
        args[i] = AppServerCodec::fromProto(rep.args(i));
    return AppServerCodec::fromProto(rep.result());
}

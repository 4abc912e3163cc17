/*
 * Measures what a bare round trip costs on this machine, as a lower bound to set other figures
 * against. One path is a gRPC echo served and called within this process, over TCP or a Unix
 * socket; the other is a plain TCP ping-pong between two threads. Both pass through timedUs, which
 * discards warm-up calls and then times each call on its own. Servers, sockets and the echo thread
 * are set up inside the measuring function for that one measurement, and a failed call surfaces as
 * std::runtime_error. The print functions lay out figure, floor and ratio in matching columns.
 */
#include "Floors.h"

#include "echo.grpc.pb.h"

#include <grpcpp/grpcpp.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <thread>

namespace floors {
namespace {

using Clock = std::chrono::steady_clock;

constexpr int kWarmCalls = 200;
constexpr int kCalls = 3000;

// Needs calls to be at least 1, because the median is read from the collected times. An exception
// from call ends the measurement and passes to the caller.
template<class F>
RoundTrips timedUs(int calls, F call)
{
    for (int i = 0; i < kWarmCalls; ++i)
        call();
    std::vector<double> us;
    // Room for all times up front, so the vector does not reallocate between timed calls.
    us.reserve(std::size_t(calls));
    double sum = 0;
    for (int i = 0; i < calls; ++i) {
        const auto t0 = Clock::now();
        call();
        // The end time is taken before push_back stores it, so the bookkeeping stays out of the
        // figure.
        us.push_back(std::chrono::duration<double, std::micro>(Clock::now() - t0).count());
        sum += us.back();
    }
    // Only the middle element has to be in its sorted place, which is cheaper than a full sort.
    // With 3,000 calls it is index 1,500, the upper of the two middle values.
    std::nth_element(us.begin(), us.begin() + std::ptrdiff_t(us.size() / 2), us.end());
    return {us[us.size() / 2], sum / calls};
}

template<class F>
double medianUs(int calls, F call)
{
    return timedUs(calls, call).medianUs;
}

class EchoService final : public zuv::floors::Echo::CallbackService
{
    grpc::ServerUnaryReactor *Ping(grpc::CallbackServerContext *ctx, const zuv::floors::Blob *req,
                                   zuv::floors::Blob *rep) override
    {
        // The reply must be complete before Finish, which hands it to gRPC for sending.
        rep->set_data(req->data());
        // The default reactor belongs to the call's context, so nothing here deletes it.
        grpc::ServerUnaryReactor *reactor = ctx->DefaultReactor();
        reactor->Finish(grpc::Status::OK);
        return reactor;
    }
};

// A private folder for the socket, removed with it.
struct SocketFolder
{
    std::string path;
    SocketFolder()
    {
        // mkdtemp replaces the six X in place, so it needs a writable string, and it creates the
        // folder with access for this user only.
        std::string tmpl = (std::filesystem::temp_directory_path() / "zuv-floor-XXXXXX").string();
        if (!::mkdtemp(tmpl.data()))
            throw std::runtime_error("mkdtemp");
        path = tmpl;
    }
    ~SocketFolder()
    {
        // The overload with an error code does not throw on a failed removal, which matters in a
        // destructor.
        std::error_code ec;
        std::filesystem::remove_all(path, ec);
    }
};

// TCP delivers a stream of bytes, not messages, so one read may return less than was asked: if 40
// of 64 bytes arrive, the next read asks for the other 24. A closed peer (0) and an error (-1)
// both throw.
void readAll(int fd, char *buf, std::size_t n)
{
    std::size_t got = 0;
    while (got < n) {
        const ssize_t r = ::read(fd, buf + got, n - got);
        if (r <= 0)
            throw std::runtime_error("loopback closed");
        got += std::size_t(r);
    }
}

} // namespace

double grpcEchoRoundTripUs(Transport transport, std::size_t payloadBytes)
{
    return grpcEchoRoundTrips(transport, payloadBytes).medianUs;
}

RoundTrips grpcEchoRoundTrips(Transport transport, std::size_t payloadBytes)
{
    // The order of declaration matters: the server comes later and is destroyed first, while its
    // service and the socket's folder still exist.
    SocketFolder folder;
    EchoService service;
    grpc::ServerBuilder builder;
    int port = 0;
    std::string target;
    if (transport == Transport::Tcp) {
        // Port 0 lets the system choose a free one; gRPC writes it to port when the server starts.
        // The target can therefore be built only after BuildAndStart, and a port still at 0 means
        // that the bind failed.
        builder.AddListeningPort("127.0.0.1:0", grpc::InsecureServerCredentials(), &port);
    } else {
        target = "unix:" + folder.path + "/echo.sock";
        builder.AddListeningPort(target, grpc::InsecureServerCredentials());
    }
    builder.RegisterService(&service);
    std::unique_ptr<grpc::Server> server = builder.BuildAndStart();
    if (!server || (transport == Transport::Tcp && port == 0))
        throw std::runtime_error("echo server did not start");
    if (transport == Transport::Tcp)
        target = "127.0.0.1:" + std::to_string(port);

    grpc::ChannelArguments args;
    // By default gRPC channels to the same target may share a connection through a global pool.
    // With a local pool this channel has a connection of its own.
    args.SetInt("grpc.use_local_subchannel_pool", 1);
    auto stub = zuv::floors::Echo::NewStub(
        grpc::CreateCustomChannel(target, grpc::InsecureChannelCredentials(), args));
    zuv::floors::Blob req;
    req.set_data(std::string(payloadBytes, 'x'));
    const RoundTrips us = timedUs(kCalls, [&] {
        // A ClientContext serves one call only, so each call makes a new one; the request is
        // reused.
        grpc::ClientContext ctx;
        zuv::floors::Blob rep;
        const grpc::Status st = stub->Ping(&ctx, req, &rep);
        if (!st.ok())
            throw std::runtime_error("echo: " + st.error_message());
    });
    server->Shutdown();
    return us;
}

double tcpRoundTripUs(std::size_t payloadBytes)
{
    // The port in addr stays 0, so bind picks a free one. getsockname then writes the real port
    // back into addr, which connect uses further down.
    const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr {};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    if (::bind(listener, reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0
        || ::listen(listener, 1) != 0
        || ::getsockname(listener, reinterpret_cast<sockaddr *>(&addr), &len) != 0) {
        ::close(listener);
        throw std::runtime_error("loopback listener");
    }
    // Serves exactly one connection. When the client closes its end, readAll throws, and the catch
    // turns that into the normal end of the thread.
    std::thread echo([listener, payloadBytes] {
        const int c = ::accept(listener, nullptr, nullptr);
        // Without TCP_NODELAY, Nagle's algorithm may hold back small writes, and the figure would
        // include that wait.
        int one = 1;
        ::setsockopt(c, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        std::vector<char> buf(payloadBytes);
        try {
            for (;;) {
                readAll(c, buf.data(), buf.size());
                if (::write(c, buf.data(), buf.size()) != ssize_t(buf.size()))
                    break;
            }
        } catch (const std::exception &) {
        }
        ::close(c);
    });
    const int s = ::socket(AF_INET, SOCK_STREAM, 0);
    int one = 1;
    ::setsockopt(s, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    double us = 0;
    // An error is kept as text and thrown after the join: leaving the function with the thread
    // still joinable would call std::terminate.
    std::string error;
    if (::connect(s, reinterpret_cast<sockaddr *>(&addr), sizeof addr) == 0) {
        std::vector<char> buf(payloadBytes, 'x');
        try {
            us = medianUs(kCalls * 3, [&] {
                if (::write(s, buf.data(), buf.size()) != ssize_t(buf.size()))
                    throw std::runtime_error("loopback write");
                readAll(s, buf.data(), buf.size());
            });
        } catch (const std::exception &e) {
            error = e.what();
        }
    } else {
        error = "loopback connect";
    }
    ::close(s);
    // The socket is closed before the join because that close ends the echo thread's blocking
    // read.
    echo.join();
    ::close(listener);
    if (!error.empty())
        throw std::runtime_error(error);
    return us;
}

void printHeader(const std::string &unit)
{
    std::printf("%-48s %12s %12s %8s\n", "", ("figure " + unit).c_str(), ("floor " + unit).c_str(),
                "ratio");
}

void printRow(const std::string &name, double figure, double floor)
{
    // A floor of 0 prints a ratio of 0.00 instead of dividing by it. A figure of 300 over a floor
    // of 120 prints 2.50x.
    std::printf("%-48s %12.1f %12.1f %7.2fx\n", name.c_str(), figure, floor,
                floor > 0 ? figure / floor : 0.0);
}

} // namespace floors

// Usage: QT_QPA_PLATFORM=offscreen bench_lookup [repetitions]
// Prints, per measure, the median and the best of the repetitions in milliseconds.
#include <DLLUFORM/TCaptura.h>

#include <suite/components/TOrvaneDBgrid.h>
#include <suite/components/TQPField.h>
#include <suite/components/TQsCmbCodigo.h>
#include <suite/context/HostServices.h>

#include <data/ClientDataSet.h>
#include <ui/MessageBox.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QTest>
#include <QTimer>

#include <LookupFixture.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <vector>

namespace {

// The last row's code is 10000, which the keystroke rounds type as 1000 followed by 0. Changing
// this number means changing those prefixes and the labels that say 10,000.
constexpr int kRows = 10000;

struct Series
{
    const char *name;
    std::vector<double> ms;
    void print() const
    {
        // Sorts a copy, since print is const. The median is the element at size/2: index 3 of 7
        // samples, the upper of the two middle ones for an even count. A series needs at least one
        // sample.
        std::vector<double> v = ms;
        std::sort(v.begin(), v.end());
        std::printf("%-52s median %9.3f ms   best %9.3f ms   (n=%zu)\n", name, v[v.size() / 2],
                    v.front(), v.size());
    }
};

// One byte there and back over a loopback TCP connection, no RPC layer.
double tcpPingPongMs(int rounds)
{
    int listener = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr {};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(listener, reinterpret_cast<sockaddr *>(&addr), sizeof addr);
    // The port was left at zero, so the system picks a free one; getsockname writes it back into
    // addr, which the client side then connects to.
    socklen_t len = sizeof addr;
    ::getsockname(listener, reinterpret_cast<sockaddr *>(&addr), &len);
    ::listen(listener, 1);
    std::thread echo([listener] {
        int c = ::accept(listener, nullptr, nullptr);
        // Without TCP_NODELAY on both ends, Nagle's algorithm could hold a single byte back and
        // the figure would show that wait.
        int one = 1;
        ::setsockopt(c, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        char b;
        while (::read(c, &b, 1) == 1)
            ::write(c, &b, 1);
        ::close(c);
    });
    int s = ::socket(AF_INET, SOCK_STREAM, 0);
    ::connect(s, reinterpret_cast<sockaddr *>(&addr), sizeof addr);
    int one = 1;
    ::setsockopt(s, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    char b = 'x';
    QElapsedTimer t;
    t.start();
    for (int i = 0; i < rounds; ++i) {
        ::write(s, &b, 1);
        ::read(s, &b, 1);
    }
    const double ms = t.nsecsElapsed() / 1e6 / rounds;
    ::close(s);
    // The client socket has to be closed first: that makes the echo thread's read return 0 and
    // ends its loop. Joining before it would wait forever.
    echo.join();
    ::close(listener);
    return ms;
}

} // namespace

int main(int argc, char **argv)
{
    if (!std::getenv("ZUV_SERVER_BIN"))
        ::setenv("ZUV_SERVER_BIN", ZUV_DEFAULT_SERVER_BIN, 1);
    QApplication app(argc, argv);
    // Text that is no number gives 0 from atoi and is raised to 1, so no series stays empty for
    // lack of rounds.
    const int reps = argc > 1 ? std::max(1, std::atoi(argv[1])) : 7;

    std::vector<LookupFixture::Designation> rows;
    rows.reserve(kRows);
    for (int i = 1; i <= kRows; ++i) {
        char name[64];
        std::snprintf(name, sizeof name, "Designación %05d", i);
        rows.push_back({1, "D", i, name});
    }
    LookupFixture fx(rows);
    // Messages go to stderr and are answered with OK at once, so an unattended run does not stop
    // at a message box.
    HostServices::install({.showMessage = [](ui::MessageKind, const QString &text, unsigned) {
        std::fprintf(stderr, "mensaje: %s\n", qPrintable(text));
        return unsigned(ui::mbOK);
    }});

    Captura = new TCaptura;
    TQPField fld;
    fx.fillDesignationRequest(fld);

    Series open {"AbrirCapturaCampo to rows shown (10,000 rows)", {}};
    Series keyCode {"keystroke on the last row, number column", {}};
    Series keyName {"keystroke on the last row, text column", {}};
    Series rpcEmpty {"server round trip (empty ad-hoc query)", {}};
    Series rpcAll {"server round trip (all 10,000 rows, no dialog)", {}};

    auto *grid = Captura->findChild<TOrvaneDBgrid *>(QStringLiteral("DBGrid1"));
    auto *box = Captura->findChild<QLineEdit *>(QStringLiteral("edtBusqueda"));
    auto *cmb = Captura->findChild<TQsCmbCodigo *>(QStringLiteral("CmbCampos"));
    auto *cds = Captura->findChild<data::ClientDataSet *>(QStringLiteral("CdsTmp"));

    for (int r = 0; r < reps; ++r) {
        QElapsedTimer t;
        // The zero timer fires once an event loop runs, which is to happen inside
        // AbrirCapturaCampo. The lambda holds t by reference, so it must run within this round and
        // after t.start() below.
        QTimer::singleShot(0, Captura, [&] {
            // repaint draws at once, where update would only queue the painting and leave it out
            // of the time.
            grid->viewport()->repaint();
            open.ms.push_back(t.nsecsElapsed() / 1e6);
            if (cds->recordCount() != kRows)
                std::fprintf(stderr, "filas: %d\n", cds->recordCount());

            // Types all but the last character untimed, then times that one key with the search
            // and repaint it causes. The expected row is zero-based: 9999 of 10,000.
            auto keystroke = [&](int column, const QString &prefix, QChar last, Series &s) {
                cmb->setCurrentIndex(column);
                box->clear();
                box->setFocus();
                box->setText(prefix); // the search runs as for typed text
                box->end(false);
                QElapsedTimer k;
                k.start();
                QTest::keyClick(box, last.toLatin1());
                grid->viewport()->repaint();
                s.ms.push_back(k.nsecsElapsed() / 1e6);
                if (cds->currentRow() != kRows - 1)
                    std::fprintf(stderr, "fila actual: %d\n", cds->currentRow());
            };
            keystroke(0, QStringLiteral("1000"), QLatin1Char('0'), keyCode);
            // The rows are stored with a capital D, so the search must ignore case to reach the
            // last one.
            keystroke(1, QStringLiteral("designación 1000"), QLatin1Char('0'), keyName);
            // Closes the dialog so that AbrirCapturaCampo returns and the next round can start.
            Captura->reject();
        });
        t.start();
        AbrirCapturaCampo(&fld);
    }

    for (int r = 0; r < reps * 20; ++r) {
        QElapsedTimer t;
        t.start();
        // The false condition yields no rows, so the time is the call without row data.
        fx.connection()->getRecords(QStringLiteral("DtsPTemporal"),
                                    QStringLiteral("SELECT COD_JEDE FROM NM_JEDES WHERE 1=0"), {});
        rpcEmpty.ms.push_back(t.nsecsElapsed() / 1e6);
    }
    for (int r = 0; r < reps; ++r) {
        QElapsedTimer t;
        t.start();
        fx.connection()->getRecords(QStringLiteral("DtsPTemporal"), fld.SQL.text(), {});
        rpcAll.ms.push_back(t.nsecsElapsed() / 1e6);
    }

    open.print();
    keyCode.print();
    keyName.print();
    rpcEmpty.print();
    rpcAll.print();
    std::printf("%-52s mean   %9.3f ms\n", "loopback TCP ping-pong (1 byte, no RPC)",
                tcpPingPongMs(20000));
    // Widgets must be gone before the QApplication, which is destroyed when main returns.
    delete Captura;
    return 0;
}

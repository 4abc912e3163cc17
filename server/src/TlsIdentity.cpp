/*
 * Serves a certificate and its key to gRPC from a private folder of copies, so that they can be
 * replaced while the server runs. The constructor and reload read the two configured files, have
 * checkPair test them together, and pass them to install, which writes a numbered folder and turns
 * the link "actual" to it. gRPC's file watcher reads through that link and picks up the change by
 * itself. A bad pair stops construction with an exception, but makes reload return false and leave
 * the link alone.
 */
#include "TlsIdentity.h"

#include "FileText.h"

#include <fcntl.h>
#include <grpcpp/security/tls_certificate_provider.h>
#include <grpcpp/security/tls_credentials_options.h>
#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <spdlog/spdlog.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>

namespace srv {
namespace {

// gRPC looks at the files this often: a reload reaches new connections within it.
constexpr unsigned kRefreshSeconds = 1;

void writePrivate(const std::string &path, const std::string &text)
{
    // The mode is given at creation, so the key is at no moment readable by other users.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0)
        throw std::runtime_error("no se puede escribir " + path);
    size_t done = 0;
    while (done < text.size()) {
        // write may take only part of the text; the loop goes on from where it stopped.
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n <= 0) {
            ::close(fd);
            throw std::runtime_error("no se puede escribir " + path);
        }
        done += size_t(n);
    }
    ::close(fd);
}

struct BioFree
{
    void operator()(BIO *b) const { BIO_free(b); }
};
struct X509Free
{
    void operator()(X509 *x) const { X509_free(x); }
};
struct KeyFree
{
    void operator()(EVP_PKEY *k) const { EVP_PKEY_free(k); }
};

// The BIO reads the string in place without copying it, so text must outlive it.
std::unique_ptr<BIO, BioFree> bioOf(const std::string &text)
{
    return std::unique_ptr<BIO, BioFree>(BIO_new_mem_buf(text.data(), int(text.size())));
}

} // namespace

std::string TlsIdentity::checkPair(const std::string &certPem, const std::string &keyPem)
{
    ERR_clear_error();
    // Reads the first certificate of the file only: any chain certificates after it are not
    // checked here.
    std::unique_ptr<X509, X509Free> cert(
        PEM_read_bio_X509(bioOf(certPem).get(), nullptr, nullptr, nullptr));
    if (!cert)
        return "el certificado no es un certificado PEM";
    // No pass phrase: an encrypted key cannot be served unattended.
    std::unique_ptr<EVP_PKEY, KeyFree> key(PEM_read_bio_PrivateKey(
        bioOf(keyPem).get(), nullptr, [](char *, int, int, void *) { return 0; }, nullptr));
    // OpenSSL keeps its errors in a queue per thread; what a failed parse left there could be
    // taken by later OpenSSL code on this thread for its own failure.
    ERR_clear_error();
    if (!key)
        return "la clave no es una clave privada PEM sin cifrar";
    if (X509_check_private_key(cert.get(), key.get()) != 1) {
        ERR_clear_error();
        return "la clave no corresponde al certificado";
    }
    return {};
}

TlsIdentity::TlsIdentity(std::string certPath, std::string keyPath)
    : m_certPath(std::move(certPath))
    , m_keyPath(std::move(keyPath))
{
    const std::string cert = readFileText(m_certPath), key = readFileText(m_keyPath);
    if (const std::string why = checkPair(cert, key); !why.empty())
        throw std::runtime_error("TLS: " + why + " (" + m_certPath + ", " + m_keyPath + ")");
    const char *tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/dazarova-tls-XXXXXX";
    // mkdtemp writes the final name over the X's in pattern and creates the folder for this user
    // alone.
    if (!::mkdtemp(pattern.data()))
        throw std::runtime_error("TLS: no se puede crear la carpeta privada de los certificados");
    m_dir = pattern;
    // Must come before the provider, whose paths go through the link that install creates.
    install(cert, key);
    m_provider = std::make_shared<grpc::experimental::FileWatcherCertificateProvider>(
        m_dir + "/actual/clave.pem", m_dir + "/actual/certificado.pem", kRefreshSeconds);
    grpc::experimental::TlsServerCredentialsOptions options(m_provider);
    options.watch_identity_key_cert_pairs();
    options.set_cert_request_type(GRPC_SSL_DONT_REQUEST_CLIENT_CERTIFICATE);
    m_credentials = grpc::experimental::TlsServerCredentials(options);
}

TlsIdentity::~TlsIdentity()
{
    // The members let go of the watcher before the folder it reads is removed.
    m_credentials.reset();
    m_provider.reset();
    std::error_code ec;
    // The error code form does not throw on a failed removal, which in a destructor would end the
    // process.
    std::filesystem::remove_all(m_dir, ec);
}

std::shared_ptr<grpc::ServerCredentials> TlsIdentity::credentials() const
{
    return m_credentials;
}

// gRPC reads the key and the certificate as two files: they change together by pointing the link
// at a new folder, the way its provider asks for.
void TlsIdentity::install(const std::string &certPem, const std::string &keyPem)
{
    // The number goes up even if a later step fails, so the next attempt does not collide with a
    // half-written folder.
    const std::string name = "g" + std::to_string(++m_generation);
    const std::string dir = m_dir + "/" + name;
    if (::mkdir(dir.c_str(), 0700) != 0)
        throw std::runtime_error("no se puede crear " + dir);
    writePrivate(dir + "/clave.pem", keyPem);
    writePrivate(dir + "/certificado.pem", certPem);
    const std::string link = m_dir + "/actual", next = m_dir + "/actual.nuevo";
    ::unlink(next.c_str());
    // symlink cannot replace an existing name, so the link is made aside and renamed over the old
    // one in a single step: a reader finds the old folder or the new, never none. Its target is
    // relative to m_dir.
    if (::symlink(name.c_str(), next.c_str()) != 0 || ::rename(next.c_str(), link.c_str()) != 0)
        throw std::runtime_error("no se puede cambiar " + link);
    // The generation before the last stays: gRPC may still be reading it.
    std::error_code ec;
    // Installing generation 3 removes g1 and keeps g2 and g3.
    if (m_generation > 2)
        std::filesystem::remove_all(m_dir + "/g" + std::to_string(m_generation - 2), ec);
}

bool TlsIdentity::reload()
{
    // Two reloads at once would otherwise share the generation number and the temporary link.
    std::lock_guard lock(m_mutex);
    try {
        const std::string cert = readFileText(m_certPath), key = readFileText(m_keyPath);
        if (const std::string why = checkPair(cert, key); !why.empty()) {
            spdlog::error("TLS: no se cargan los archivos nuevos ({}, {}): {}; se sigue "
                          "sirviendo el certificado anterior",
                          m_certPath, m_keyPath, why);
            return false;
        }
        // The link is turned in install's last step that can throw, so a failure caught below
        // leaves the former pair in place.
        install(cert, key);
    } catch (const std::exception &e) {
        spdlog::error("TLS: no se cargan los archivos nuevos: {}; se sigue sirviendo el "
                      "certificado anterior",
                      e.what());
        return false;
    }
    spdlog::info("TLS: certificado {} cargado de nuevo", m_certPath);
    return true;
}

} // namespace srv

#pragma once

#include <grpcpp/security/server_credentials.h>

#include <memory>
#include <mutex>
#include <string>

namespace grpc::experimental {
class FileWatcherCertificateProvider;
}

namespace srv {

// The certificate and key the server presents, reloadable while it serves. gRPC watches a private
// copy of the pair (a folder of the server's own, 0700); only a pair that parses and whose key
// belongs to its certificate replaces that copy, in one rename, so a bad or half-written file
// given by the operator never reaches a handshake.
class TlsIdentity
{
public:
    // Throws std::runtime_error naming the file when the pair cannot be served.
    TlsIdentity(std::string certPath, std::string keyPath);
    ~TlsIdentity();
    TlsIdentity(const TlsIdentity &) = delete;
    TlsIdentity &operator=(const TlsIdentity &) = delete;

    std::shared_ptr<grpc::ServerCredentials> credentials() const;
    // Reads the files again. A good pair is served to new connections within a second or so;
    // a bad one is logged and refused, and the pair served so far stays. Returns which.
    bool reload();

    // Empty when the PEM texts are a certificate chain and the private key of its first
    // certificate; else what is wrong, in Spanish.
    static std::string checkPair(const std::string &certPem, const std::string &keyPem);

private:
    void install(const std::string &certPem, const std::string &keyPem);

    std::string m_certPath, m_keyPath;
    std::string m_dir; // private folder; "actual" is a link to the generation served
    int m_generation = 0;
    std::mutex m_mutex;
    std::shared_ptr<grpc::experimental::FileWatcherCertificateProvider> m_provider;
    std::shared_ptr<grpc::ServerCredentials> m_credentials;
};

} // namespace srv

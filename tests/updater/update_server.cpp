/*
 * Answers HTTP/1.1 requests on loopback from one background thread, so a test decides what the
 * client under test receives. The constructor prepares TLS if asked, binds a port and starts the
 * thread; run() then polls for clients and passes each accepted socket to answer(), which reads
 * one request head, logs its path, sends the matching reply and closes. The routes, the request
 * log and the release flag are shared with the test's thread under lock_. Clients are served one
 * after another, so a held reply also keeps later clients waiting until release() or the
 * destructor lets it go.
 */
#include "update_server.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <memory>
#include <stdexcept>

namespace update_server {

namespace {

void require(bool ok, const char* what) {
    if (!ok) throw std::runtime_error(std::string("test server: ") + what);
}

using Key = std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)>;
using Certificate = std::unique_ptr<X509, decltype(&X509_free)>;

Key new_key() {
    Key key(EVP_EC_gen("P-256"), EVP_PKEY_free);
    require(key != nullptr, "key generation");
    return key;
}

// An issuer's identifier has to exist before an extension that refers to it is added, because
// OpenSSL works the value out from the two certificates in the context. X509_add_ext stores a
// copy, hence the free at the end.
void add_extension(X509* certificate, X509* issuer, int nid, const char* value) {
    X509V3_CTX context;
    X509V3_set_ctx_nodb(&context);
    X509V3_set_ctx(&context, issuer, certificate, nullptr, nullptr, 0);
    X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, &context, nid, value);
    require(extension != nullptr, "certificate extension");
    X509_add_ext(certificate, extension, -1);
    X509_EXTENSION_free(extension);
}

// The result has no issuer, extensions or signature yet; Credentials adds them in that order.
Certificate new_certificate(EVP_PKEY* key, const char* common_name, long serial) {
    Certificate certificate(X509_new(), X509_free);
    // X.509 counts versions from zero: 2 means version 3, the one that allows extensions.
    X509_set_version(certificate.get(), 2);
    ASN1_INTEGER_set(X509_get_serialNumber(certificate.get()), serial);
    // Starting an hour in the past tolerates small clock differences; the end lies 7 * 24 * 3600 =
    // 604800 seconds ahead.
    X509_gmtime_adj(X509_getm_notBefore(certificate.get()), -3600);
    X509_gmtime_adj(X509_getm_notAfter(certificate.get()), 7L * 24 * 3600);
    X509_set_pubkey(certificate.get(), key);
    X509_NAME* name = X509_get_subject_name(certificate.get());
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(common_name), -1, -1,
                               0);
    return certificate;
}

// The test authority and the server certificate it signed, made once.
struct Credentials {
    // Members are initialized in the order of their declaration, so each key must stand before the
    // certificate that takes its public half.
    Key authority_key = new_key();
    Certificate authority = new_certificate(authority_key.get(), "Updater Test Authority", 1);
    Key server_key = new_key();
    Certificate server = new_certificate(server_key.get(), "localhost", 2);
    fs::path authority_pem;

    Credentials() {
        // Issuer and subject are the same name here, which makes the authority self-signed.
        X509_set_issuer_name(authority.get(), X509_get_subject_name(authority.get()));
        add_extension(authority.get(), authority.get(), NID_basic_constraints, "critical,CA:TRUE");
        add_extension(authority.get(), authority.get(), NID_key_usage, "critical,keyCertSign,cRLSign");
        // Must come before the server's "keyid:always", which copies this identifier from the
        // authority and fails if there is none.
        add_extension(authority.get(), authority.get(), NID_subject_key_identifier, "hash");
        // The signature covers the extensions, so nothing may be added to the certificate after
        // this.
        require(X509_sign(authority.get(), authority_key.get(), EVP_sha256()) > 0, "signing the authority");

        X509_set_issuer_name(server.get(), X509_get_subject_name(authority.get()));
        add_extension(server.get(), authority.get(), NID_basic_constraints, "critical,CA:FALSE");
        // The client checks the host it dials against this list, so the host that url() uses for
        // TLS must be in it.
        add_extension(server.get(), authority.get(), NID_subject_alt_name, "DNS:localhost,IP:127.0.0.1,IP:::1");
        add_extension(server.get(), authority.get(), NID_ext_key_usage, "serverAuth");
        add_extension(server.get(), authority.get(), NID_authority_key_identifier, "keyid:always");
        require(X509_sign(server.get(), authority_key.get(), EVP_sha256()) > 0, "signing the server certificate");

        // Each process makes its own authority key, so the process id in the name keeps parallel
        // test runs from replacing each other's file.
        authority_pem = fs::path(GAME_BASE_DIR).parent_path() / "updater-test-authority" /
                        ("authority-" + std::to_string(::getpid()) + ".pem");
        fs::create_directories(authority_pem.parent_path());
        FILE* file = std::fopen(authority_pem.c_str(), "wb");
        require(file != nullptr, "writing the authority file");
        PEM_write_X509(file, authority.get());
        std::fclose(file);
    }
};

Credentials& credentials() {
    // Built on the first call, even when several threads call at once; if the constructor throws,
    // the next call tries again.
    static Credentials made;
    return made;
}

const char* reason_of(int status) {
    switch (status) {
        case 200: return "OK";
        case 302: return "Found";
        case 404: return "Not Found";
        case 500: return "Internal Server Error";
        // Clients act on the number, so an unlisted status still works: 503 goes out as "503
        // Status".
        default: return "Status";
    }
}

// One connection's byte stream, with or without TLS.
class Connection {
public:
    // Takes ownership of the socket, which the destructor closes even after a failed handshake. A
    // null context means plain HTTP.
    Connection(int socket, SSL_CTX* context) : socket_(socket) {
        if (!context) return;
        ssl_ = SSL_new(context);
        SSL_set_fd(ssl_, socket);
        if (SSL_accept(ssl_) != 1) {
            SSL_free(ssl_);
            ssl_ = nullptr;
            failed_ = true;
        }
    }
    ~Connection() {
        if (ssl_) {
            SSL_shutdown(ssl_);
            SSL_free(ssl_);
        }
        ::close(socket_);
    }

    bool failed() const { return failed_; }

    int read(char* buffer, int size) {
        return ssl_ ? SSL_read(ssl_, buffer, size) : int(::recv(socket_, buffer, size, 0));
    }

    bool write(std::string_view bytes) {
        // A send may accept only part of the bytes: if 400 of 1000 go out, the next round sends
        // the other 600.
        while (!bytes.empty()) {
            int n = ssl_ ? SSL_write(ssl_, bytes.data(), int(bytes.size()))
                         : int(::send(socket_, bytes.data(), bytes.size(), MSG_NOSIGNAL));
            if (n <= 0) return false;
            bytes.remove_prefix(std::size_t(n));
        }
        return true;
    }

private:
    int socket_;
    SSL* ssl_ = nullptr;
    bool failed_ = false;
};

}  // namespace

const fs::path& authority_file() { return credentials().authority_pem; }

Server::Server(Security security) : security_(security) {
    if (security == Security::tls) {
        Credentials& made = credentials();
        SSL_CTX* context = SSL_CTX_new(TLS_server_method());
        require(context != nullptr, "TLS context");
        require(SSL_CTX_use_certificate(context, made.server.get()) == 1, "server certificate");
        require(SSL_CTX_use_PrivateKey(context, made.server_key.get()) == 1, "server key");
        context_ = context;
    }
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    require(listener_ >= 0, "socket");
    // A failed bind leaves the socket unbound, so the same one can try the next port; port_ stays
    // 0 until one succeeds.
    for (std::uint16_t port = 47600; port <= 47699 && port_ == 0; ++port) {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(port);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) port_ = port;
    }
    require(port_ != 0, "no free port from 47600 to 47699");
    require(::listen(listener_, 16) == 0, "listen");
    // Started last, because the thread uses the listener and the TLS context.
    thread_ = std::thread([this] { run(); });
}

Server::~Server() {
    // Without this a held answer would keep the thread waiting and join() would not return. The
    // listener is closed after the join because run() still polls it.
    release();
    stopping_ = true;
    thread_.join();
    ::close(listener_);
    if (context_) SSL_CTX_free(static_cast<SSL_CTX*>(context_));
}

void Server::serve(const std::string& path, Response response) {
    std::lock_guard guard(lock_);
    routes_[path] = std::move(response);
}

std::string Server::url(const std::string& path) const {
    const char* origin = security_ == Security::tls ? "https://localhost:" : "http://127.0.0.1:";
    return origin + std::to_string(port_) + path;
}

std::vector<std::string> Server::requests() const {
    std::lock_guard guard(lock_);
    return requests_;
}

void Server::release() {
    {
        // Setting the flag under the lock keeps a thread that has just checked it from missing the
        // notification.
        std::lock_guard guard(lock_);
        released_ = true;
    }
    release_.notify_all();
}

void Server::run() {
    while (!stopping_) {
        pollfd waiting{listener_, POLLIN, 0};
        // The 50 ms limit lets the loop notice stopping_ when no client comes.
        if (::poll(&waiting, 1, 50) <= 0) continue;
        int client = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        if (client >= 0) answer(client);
    }
}

void Server::answer(int client) {
    // Set before the Connection is made, since the TLS handshake reads too; a receive that gets
    // nothing for five seconds fails.
    timeval limit{5, 0};
    ::setsockopt(client, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    Connection connection(client, static_cast<SSL_CTX*>(context_));
    if (connection.failed()) return;
    std::string request;
    char buffer[4096];
    while (request.find("\r\n\r\n") == std::string::npos && request.size() < 65536) {
        int n = connection.read(buffer, sizeof buffer);
        if (n <= 0) return;
        request.append(buffer, std::size_t(n));
    }
    // For "GET /a?b=1 HTTP/1.1" the target is "/a?b=1" and the path "/a", which is what gets
    // logged and looked up.
    const std::size_t start = request.find(' ') + 1;
    const std::string target = request.substr(start, request.find(' ', start) - start);
    const std::string path = target.substr(0, target.find('?'));

    Response response{404, "missing", {}, {}};
    {
        std::lock_guard guard(lock_);
        requests_.push_back(path);
        // Copied, so the reply can be sent without the lock while the test changes the routes.
        if (auto found = routes_.find(path); found != routes_.end()) response = found->second;
    }
    if (response.held) {
        // The wait gives up the lock while it sleeps, so the test can still call requests() and
        // see the held path, logged above.
        std::unique_lock held(lock_);
        release_.wait(held, [this] { return released_; });
    }
    std::string head = "HTTP/1.1 " + std::to_string(response.status) + " " + reason_of(response.status) + "\r\n";
    head += "Content-Length: " + std::to_string(response.body.size()) + "\r\nConnection: close\r\n";
    for (const auto& [name, value] : response.headers) head += name + ": " + value + "\r\n";
    head += "\r\n";
    if (connection.write(head)) connection.write(response.body);
}

}  // namespace update_server

#pragma once
// A small update server on loopback for the updater's tests: HTTPS with a
// certificate from a test authority made in memory, or plain HTTP. It answers
// GET requests from a table of paths, one request per connection.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace update_server {

namespace fs = std::filesystem;

struct Response {
    int status = 200;
    std::string body;
    std::vector<std::pair<std::string, std::string>> headers;
    bool held = false;  // answered only once release() is called
};

// The test authority's certificate as a PEM file, made once per process;
// the client takes it as its trust store.
const fs::path& authority_file();

class Server {
public:
    enum class Security { tls, plain };

    // Listens on the first free loopback port from 47600 to 47699.
    explicit Server(Security security = Security::tls);
    ~Server();
    Server(const Server&) = delete;
    Server& operator=(const Server&) = delete;

    void serve(const std::string& path, Response response);
    void serve(const std::string& path, std::string body) { serve(path, Response{200, std::move(body), {}, {}}); }

    std::uint16_t port() const { return port_; }
    // "https://localhost:PORT/path" or "http://127.0.0.1:PORT/path".
    std::string url(const std::string& path) const;
    // The paths requested so far, in order.
    std::vector<std::string> requests() const;
    // Lets the held answers go, the one waiting and every later one.
    void release();

private:
    void run();
    void answer(int client);

    Security security_;
    int listener_ = -1;
    std::uint16_t port_ = 0;
    void* context_ = nullptr;  // SSL_CTX
    std::atomic<bool> stopping_{false};
    mutable std::mutex lock_;
    std::map<std::string, Response> routes_;
    std::vector<std::string> requests_;
    bool released_ = false;
    std::condition_variable release_;
    std::thread thread_;
};

}  // namespace update_server

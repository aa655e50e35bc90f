// The world of the exchange fuzz target, kept apart from the platform's
// socket layer whose names clash with the system's: a server on loopback
// (each connection gets the next scripted response, and the request head it
// brought is written down before the answer goes out) and the reference
// resolution of a redirect.
#pragma once

#include <deque>
#include <mutex>
#include <string>
#include <vector>

class Server {
 public:
  bool Start();
  int port() const { return port_; }
  void Script(std::vector<std::string> responses);
  std::vector<std::string> Requests();

 private:
  void Run();

  int fd_ = -1;
  int port_ = 0;
  std::mutex lock_;
  std::deque<std::string> responses_;
  std::vector<std::string> requests_;
};

// The target (path and query) that a Location resolves to against the
// base URL, by the URL standard's algorithm (RFC 3986, 5.2) written out
// plainly; empty for another server or scheme.
std::string Resolved(const std::string& base, const std::string& location);

#include "exchange_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cctype>
#include <thread>

#include "../support/rfc3986.h"

bool Server::Start() {
  fd_ = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t n = sizeof a;
  if (fd_ < 0 || bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || listen(fd_, 8) != 0 ||
      getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &n) != 0)
    return false;
  port_ = ntohs(a.sin_port);
  std::thread([this] { Run(); }).detach();
  return true;
}

void Server::Script(std::vector<std::string> responses) {
  std::lock_guard<std::mutex> hold(lock_);
  responses_.assign(responses.begin(), responses.end());
  requests_.clear();
}

std::vector<std::string> Server::Requests() {
  std::lock_guard<std::mutex> hold(lock_);
  return requests_;
}

void Server::Run() {
  for (;;) {
    int c = accept(fd_, nullptr, nullptr);
    if (c < 0) continue;
    timeval tv{2, 0};
    setsockopt(c, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    std::string head;
    char buf[4096];
    while (head.find("\r\n\r\n") == std::string::npos && head.size() < (1u << 20)) {
      ssize_t got = recv(c, buf, sizeof buf, 0);
      if (got <= 0) break;
      head.append(buf, size_t(got));
    }
    std::string answer;
    {
      std::lock_guard<std::mutex> hold(lock_);
      requests_.push_back(head);
      if (!responses_.empty()) {
        answer = responses_.front();
        responses_.pop_front();
      }
    }
    for (size_t sent = 0; sent < answer.size();) {
      ssize_t put = send(c, answer.data() + sent, answer.size() - sent, MSG_NOSIGNAL);
      if (put <= 0) break;
      sent += size_t(put);
    }
    shutdown(c, SHUT_WR);
    while (recv(c, buf, sizeof buf, 0) > 0) {
    }
    close(c);
  }
}

namespace {

void Split(const std::string& target, std::string& path, std::string& query, bool& hasQuery) {
  size_t q = target.find('?');
  hasQuery = q != std::string::npos;
  path = target.substr(0, q);
  query = hasQuery ? target.substr(q + 1) : "";
}

}  // namespace

std::string Resolved(const std::string& base, const std::string& location) {
  const size_t authority = base.find('/', 7);  // after "http://"
  std::string basePath, baseQuery, path, query;
  bool baseHasQuery, hasQuery;
  Split(base.substr(authority), basePath, baseQuery, baseHasQuery);
  std::string reference = location;
  if (location.compare(0, authority, base, 0, authority) == 0) {
    reference = location.substr(authority);
    if (reference.empty() || reference[0] == '?') reference = "/" + reference;
  } else {
    // A scheme ("name:" before any "/", "?" or "#") makes the Location
    // absolute: another server, or no web address at all.
    size_t colon = location.find(':');
    if (colon != std::string::npos && colon > 0 && isalpha(static_cast<unsigned char>(location[0])) &&
        location.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789+-.") == colon)
      return "";
  }
  Split(reference, path, query, hasQuery);
  if (path.empty()) {
    path = basePath;
    if (!hasQuery) query = baseQuery, hasQuery = baseHasQuery;
  } else if (path[0] == '/') {
    path = fuzzref::RemoveDotSegments(path);
  } else {
    path = fuzzref::RemoveDotSegments(basePath.substr(0, basePath.rfind('/') + 1) + path);
  }
  return path + (hasQuery ? "?" + query : "");
}

// SPDX-License-Identifier: Apache-2.0
// A plain HTTP server on 127.0.0.1 for the Windows suite, on Winsock: each connection gets one
// response, a fixed one or the body routed to the request's path, and is then closed.
#pragma once

#include <winsock2.h>
#include <ws2tcpip.h>

#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

namespace quorvane::testing {

class LoopbackHttpServer {
public:
  /// Answers from the routes (200 with the body, 404 for any other path).
  LoopbackHttpServer() { start(); }
  /// Answers every request with `response`, status line and headers included.
  explicit LoopbackHttpServer(std::string response) : fixedResponse_(std::move(response)) {
    start();
  }
  ~LoopbackHttpServer() {
    ::closesocket(listener_);
    thread_.join();
    ::WSACleanup();
  }
  LoopbackHttpServer(const LoopbackHttpServer&) = delete;
  LoopbackHttpServer& operator=(const LoopbackHttpServer&) = delete;

  std::string url(const std::string& path = "/vir.sig") const {
    return "http://127.0.0.1:" + std::to_string(port_) + path;
  }
  void route(const std::string& path, std::string body) {
    std::lock_guard lock(mutex_);
    routes_[path] = std::move(body);
  }

private:
  void start() {
    WSADATA data;
    ::WSAStartup(MAKEWORD(2, 2), &data);
    listener_ = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address);
    int size = sizeof address;
    ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &size);
    port_ = ntohs(address.sin_port);
    ::listen(listener_, 4);
    thread_ = std::thread([this] {
      for (;;) {
        SOCKET client = ::accept(listener_, nullptr, nullptr);
        if (client == INVALID_SOCKET)
          return;
        char request[4096];
        int received = ::recv(client, request, sizeof request, 0);
        std::string response = responseTo(std::string(request, received > 0 ? received : 0));
        ::send(client, response.data(), static_cast<int>(response.size()), 0);
        ::shutdown(client, SD_SEND);
        ::closesocket(client);
      }
    });
  }
  /// The response to a request's first line, "GET PATH HTTP/1.1".
  std::string responseTo(const std::string& request) {
    if (fixedResponse_)
      return *fixedResponse_;
    std::size_t from = request.find(' ');
    std::size_t to = from == std::string::npos ? from : request.find(' ', from + 1);
    std::string path = to == std::string::npos ? "" : request.substr(from + 1, to - from - 1);
    std::lock_guard lock(mutex_);
    auto found = routes_.find(path);
    std::string body = found == routes_.end() ? "not found" : found->second;
    return std::string(found == routes_.end() ? "HTTP/1.1 404 Not Found" : "HTTP/1.1 200 OK") +
           "\r\nContent-Length: " + std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" +
           body;
  }

  std::optional<std::string> fixedResponse_;
  SOCKET listener_ = INVALID_SOCKET;
  int port_ = 0;
  std::mutex mutex_;
  std::map<std::string, std::string> routes_;
  std::thread thread_;
};

} // namespace quorvane::testing

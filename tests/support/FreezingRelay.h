// A TCP relay on loopback in front of a server, for tests of a server that
// stops answering: it forwards both ways until Freeze, then keeps every
// connection open and moves no byte (the peers' writes pile up in the
// socket buffers, their reads wait), as a hung server or a dead route does.
// New connections are taken but not forwarded while frozen. One thread of
// its own; the destructor closes every socket, which ends any wait on them.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace velkor::testsupport {

class FreezingRelay {
 public:
  FreezingRelay(const std::string& host, int port) {
    target_.sin_family = AF_INET;
    target_.sin_port = htons(static_cast<uint16_t>(port));
    if (inet_pton(AF_INET, host.c_str(), &target_.sin_addr) != 1) throw std::runtime_error("relay: bad host " + host);
    listener_ = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (listener_ < 0 || bind(listener_, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
        listen(listener_, 64) != 0 || getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0 ||
        pipe(wake_) != 0) {
      throw std::runtime_error("relay: cannot listen");
    }
    port_ = ntohs(address.sin_port);
    thread_ = std::thread([this] { Loop(); });
  }

  ~FreezingRelay() {
    stop_ = true;
    Wake();
    thread_.join();
    for (const Pair& p : pairs_) Drop(p);
    close(listener_);
    close(wake_[0]);
    close(wake_[1]);
  }

  FreezingRelay(const FreezingRelay&) = delete;
  FreezingRelay& operator=(const FreezingRelay&) = delete;

  int Port() const { return port_; }
  void Freeze() {
    frozen_ = true;
    Wake();
  }
  void Thaw() {
    frozen_ = false;
    Wake();
  }

 private:
  struct Pair {
    int client;
    int server;
  };

  void Wake() {
    const char byte = 0;
    [[maybe_unused]] const ssize_t n = write(wake_[1], &byte, 1);
  }

  void Loop() {
    while (!stop_) {
      std::vector<pollfd> fds{{wake_[0], POLLIN, 0}, {listener_, POLLIN, 0}};
      std::vector<size_t> owner;  // the pair of each descriptor after the first two
      if (!frozen_) {
        for (size_t k = 0; k < pairs_.size(); ++k) {
          if (pairs_[k].client < 0) continue;
          fds.push_back({pairs_[k].client, POLLIN, 0});
          fds.push_back({pairs_[k].server, POLLIN, 0});
          owner.insert(owner.end(), 2, k);
        }
      }
      if (poll(fds.data(), fds.size(), -1) < 0) continue;
      if (fds[0].revents) {
        char drain[64];
        [[maybe_unused]] const ssize_t n = read(wake_[0], drain, sizeof drain);
      }
      if (fds[1].revents & POLLIN) Accept();
      for (size_t k = 2; k < fds.size(); ++k) {
        Pair& p = pairs_[owner[k - 2]];
        if (!fds[k].revents || p.client < 0) continue;
        if (!Forward(fds[k].fd, fds[k].fd == p.client ? p.server : p.client)) {
          Drop(p);
          p = {-1, -1};
        }
      }
    }
  }

  void Accept() {
    const int client = accept(listener_, nullptr, nullptr);
    if (client < 0) return;
    const int server = socket(AF_INET, SOCK_STREAM, 0);
    if (server < 0 || connect(server, reinterpret_cast<const sockaddr*>(&target_), sizeof target_) != 0) {
      close(client);
      if (server >= 0) close(server);
      return;
    }
    pairs_.push_back({client, server});
  }

  // Copies what is readable; false at an end or error of either side,
  // which ends the pair as a relay does.
  static bool Forward(int from, int to) {
    char buffer[65536];
    const ssize_t n = read(from, buffer, sizeof buffer);
    if (n <= 0) return false;
    for (ssize_t sent = 0; sent < n;) {
      const ssize_t m = write(to, buffer + sent, static_cast<size_t>(n - sent));
      if (m <= 0) return false;
      sent += m;
    }
    return true;
  }

  static void Drop(const Pair& p) {
    if (p.client < 0) return;
    close(p.client);
    close(p.server);
  }

  sockaddr_in target_{};
  int listener_ = -1;
  int wake_[2] = {-1, -1};
  int port_ = 0;
  std::atomic<bool> frozen_{false};
  std::atomic<bool> stop_{false};
  std::vector<Pair> pairs_;  // the relay's thread only, until it is joined
  std::thread thread_;
};

}  // namespace velkor::testsupport

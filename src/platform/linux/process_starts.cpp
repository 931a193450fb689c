// SPDX-License-Identifier: Apache-2.0
// Linux process starts: the process-event connector (netlink, CN_IDX_PROC) tells of every exec.
// Listening needs CAP_NET_ADMIN.
#include "platform/process_starts.h"

#include "platform/linux/posix_file.h"

#include <cerrno>
#include <cstddef>
#include <cstring>
#include <linux/cn_proc.h>
#include <linux/connector.h>
#include <linux/netlink.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace quorvane::platform {
namespace {

// Owns the netlink socket. listen subscribes to process events, and the destructor always sends
// the matching unsubscribe, ignoring any failure, even when listen never succeeded.
class ConnectorWatch final : public ProcessStartWatch {
public:
  explicit ConnectorWatch(int fd) : fd_(fd) {}
  ~ConnectorWatch() override { tell(PROC_CN_MCAST_IGNORE); }

  std::error_code listen() { return tell(PROC_CN_MCAST_LISTEN); }

  std::vector<ProcessId> waitForStarts(std::chrono::milliseconds timeout, bool& missed) override {
    std::vector<ProcessId> started;
    missed = false;
    struct pollfd wait {
      fd_.get(), POLLIN, 0
    };
    // On a timeout or a poll error the result is empty and missed stays false.
    if (::poll(&wait, 1, static_cast<int>(timeout.count())) <= 0)
      return started;
    alignas(struct nlmsghdr) char buffer[16384];
    // After poll reports data, every queued datagram is read without blocking; the loop ends at
    // the first error other than ENOBUFS, such as EAGAIN once the queue is empty.
    for (;;) {
      ssize_t n = ::recv(fd_.get(), buffer, sizeof buffer, MSG_DONTWAIT);
      if (n < 0) {
        if (errno == ENOBUFS) { // the socket overflowed: news was lost
          missed = true;
          continue;
        }
        break;
      }
      std::size_t length = static_cast<std::size_t>(n);
      // One datagram may hold several netlink messages; NLMSG_NEXT shrinks length, so the walk
      // stops at the datagram's end.
      for (auto* header = reinterpret_cast<struct nlmsghdr*>(buffer); NLMSG_OK(header, length);
           header = NLMSG_NEXT(header, length)) {
        if (header->nlmsg_type == NLMSG_ERROR || header->nlmsg_type == NLMSG_OVERRUN) {
          missed = true;
          continue;
        }
        auto* message = static_cast<struct cn_msg*>(NLMSG_DATA(header));
        // Messages from other connector users, or too short for a whole proc_event, are skipped.
        if (message->id.idx != CN_IDX_PROC || message->len < sizeof(struct proc_event))
          continue;
        struct proc_event event;
        // Copied out because the payload need not be aligned for proc_event.
        std::memcpy(&event, message->data, sizeof event);
        if (event.what == proc_event::PROC_EVENT_EXEC)
          started.push_back(static_cast<ProcessId>(event.event_data.exec.process_tgid));
      }
    }
    return started;
  }

private:
  std::error_code tell(enum proc_cn_mcast_op op) {
    // A netlink header, a connector header, the operation.
    alignas(struct nlmsghdr) char request[NLMSG_SPACE(sizeof(struct cn_msg) + sizeof op)] = {};
    auto* header = reinterpret_cast<struct nlmsghdr*>(request);
    header->nlmsg_len = NLMSG_LENGTH(sizeof(struct cn_msg) + sizeof op);
    header->nlmsg_type = NLMSG_DONE;
    auto* message = static_cast<struct cn_msg*>(NLMSG_DATA(header));
    message->id.idx = CN_IDX_PROC;
    message->id.val = CN_VAL_PROC;
    message->len = sizeof op;
    std::memcpy(message->data, &op, sizeof op);
    if (::send(fd_.get(), request, header->nlmsg_len, 0) < 0)
      return errnoCode(errno);
    return {};
  }

  Fd fd_;
};

} // namespace

ErrorOr<std::unique_ptr<ProcessStartWatch>> openProcessStartWatch() {
  int fd = ::socket(PF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_CONNECTOR);
  if (fd < 0)
    return errnoCode(errno);
  // The watch owns the descriptor at once, so each early return below closes it.
  auto watch = std::make_unique<ConnectorWatch>(fd);
  struct sockaddr_nl address {};
  address.nl_family = AF_NETLINK;
  // Joins the multicast group the kernel sends process events to.
  address.nl_groups = CN_IDX_PROC;
  address.nl_pid = 0; // the kernel picks a port of its own
  if (::bind(fd, reinterpret_cast<struct sockaddr*>(&address), sizeof address) != 0)
    return errnoCode(errno);
  // A large receive buffer: a burst of starts must not overflow it before it is read.
  int size = 4 << 20;
  ::setsockopt(fd, SOL_SOCKET, SO_RCVBUFFORCE, &size, sizeof size);
  // Subscribing comes after bind; if it fails, the watch and its socket are dropped.
  if (std::error_code error = watch->listen())
    return error;
  return std::unique_ptr<ProcessStartWatch>(std::move(watch));
}

} // namespace quorvane::platform

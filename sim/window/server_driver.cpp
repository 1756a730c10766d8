// SPDX-License-Identifier: MIT
// Runs boardsim's server under Qt's event loop: its poll set as socket notifiers, its wake-up as a
// timer.
#include "sim/window/server_driver.h"

#include "sim/event_log.h"

#include <poll.h>

namespace tastomat::sim {

ServerDriver::ServerDriver(BoardServer& server, QObject* parent)
    : QObject(parent), server_(server) {
  timer_.setSingleShot(true);
  timer_.setTimerType(Qt::PreciseTimer);
  connect(&timer_, &QTimer::timeout, this, &ServerDriver::step);
}

void ServerDriver::start() {
  step();
}

void ServerDriver::stop(const std::string& reason) {
  if (done_) {
    return;
  }
  done_ = true;
  timer_.stop();
  watch({});
  server_.finish(reason);
  emit finished();
}

void ServerDriver::step() {
  if (done_) {
    return;
  }
  if (const std::string reason = server_.prepare(monotonicUsec()); !reason.empty()) {
    stop(reason);
    return;
  }
  watch(server_.pollSet());
  const std::int64_t now = monotonicUsec();
  // Rounded up: a reply never leaves before it is due.
  const std::int64_t waitMs = (std::max<std::int64_t>(server_.wakeUsec(now) - now, 0) + 999) / 1000;
  timer_.start(static_cast<int>(waitMs));
  emit stepped();
}

// A notifier fired: ask which of the watched sockets are ready, as the
// server's own loop would have learnt from ppoll.
void ServerDriver::onReady() {
  std::vector<pollfd> fds = watched_;
  if (::poll(fds.data(), fds.size(), 0) > 0) {
    server_.handle(fds);
  }
  step();
}

void ServerDriver::watch(const std::vector<pollfd>& fds) {
  const auto same = [](const pollfd& a, const pollfd& b) {
    return a.fd == b.fd && a.events == b.events;
  };
  if (fds.size() == watched_.size() && std::equal(fds.begin(), fds.end(), watched_.begin(), same)) {
    return;
  }
  // Never deleted inside their own signal; disabled at once, so a reused
  // descriptor number gets a fresh notifier without a clash.
  for (QSocketNotifier* notifier : notifiers_) {
    notifier->setEnabled(false);
    notifier->deleteLater();
  }
  notifiers_.clear();
  watched_ = fds;
  for (pollfd& fd : watched_) {
    fd.revents = 0;
    for (const auto& [flag, type] :
         {std::pair{POLLIN, QSocketNotifier::Read}, std::pair{POLLOUT, QSocketNotifier::Write}}) {
      if ((fd.events & flag) != 0) {
        auto* notifier = new QSocketNotifier(fd.fd, type, this);
        connect(notifier, &QSocketNotifier::activated, this, &ServerDriver::onReady);
        notifiers_.push_back(notifier);
      }
    }
  }
}

}  // namespace tastomat::sim

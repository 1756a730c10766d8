// SPDX-License-Identifier: MIT
// boardsim's TCP server: one client at a time, one poll loop, faults on demand.
#pragma once

#include "sim/device_model.h"
#include "sim/event_log.h"
#include "sim/framer.h"
#include "sim/options.h"
#include "sim/reply_shaper.h"

#include <sys/stat.h>

#include <poll.h>

#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace tastomat::sim {

// Runs until SIGTERM or SIGINT (which the caller must block and route here with
// installStopSignals) or until --max-seconds have passed. Single-threaded: a
// poll loop over the listening socket, the one client and the due replies.
class BoardServer {
 public:
  explicit BoardServer(SimOptions options);
  ~BoardServer();
  BoardServer(const BoardServer&) = delete;
  BoardServer& operator=(const BoardServer&) = delete;

  // Binds, listens, writes the port file. Gives an error text, or empty.
  std::string start();
  int port() const { return port_; }
  // Serves until stopped; gives the process exit code.
  int run();

  // The loop in steps, for a caller with its own event loop (the window):
  // prepare, wait on pollSet() until wakeUsec() at most, handle what is ready,
  // and again; finish when prepare gives a reason to stop.
  std::string prepare(std::int64_t now);  // empty, or why to stop
  std::vector<pollfd> pollSet() const;
  std::int64_t wakeUsec(std::int64_t now) const;
  void handle(const std::vector<pollfd>& ready);
  void finish(const std::string& reason);

  // Control lines ("adc1=300", "restart=1") from a window: applied at once,
  // logged as "#window key=value".
  void request(std::string_view lines);

  // Every log line as it is written, also without a log file.
  using LogListener = std::function<void(std::int64_t usec, const std::string& text)>;
  void setLogListener(LogListener listener) { logListener_ = std::move(listener); }

  const DeviceModel& model() const { return model_; }
  const SimOptions& options() const { return options_; }
  bool connected() const { return clientFd_ >= 0; }
  bool listening() const { return listening_; }
  int connectionCount() const { return connectionCount_; }

  // Blocks SIGTERM and SIGINT and lets them in only while the loop waits.
  static void installStopSignals();
  // For a caller with its own event loop: the signals stop it within one
  // control-file check (prepare() gives "signal").
  static void installStopSignalsUnblocked();

 private:
  enum class Send { Bytes, Close, Reset };
  struct Outgoing {
    Send kind = Send::Bytes;
    std::string bytes;
    std::size_t sent = 0;
    std::int64_t dueUsec = 0;
    std::string event;  // a hangup's log line; empty logs nothing
  };

  std::string bindListener();
  std::string startListening();
  void applyUnplugged(std::int64_t usec);
  void runAction(ControlAction action, std::int64_t usec);
  void acceptClient();
  void readClient();
  void handleFrame(const Frame& frame, std::int64_t usec);
  void queueHangup(Send kind, std::string event);
  void sendDue(std::int64_t now);
  void promoteLateReply(std::int64_t now);
  // Closes the client's socket; logs `text` unless it is empty.
  void dropClient(std::int64_t usec, std::string text, bool reset = false);
  void checkControlFile();
  void takeControl(const ControlResult& result, const std::string& origin);
  void fillBacklog();
  void event(std::int64_t usec, const std::string& text);
  std::int64_t nextWakeUsec(std::int64_t now) const;
  bool waitingForWritable() const;

  SimOptions options_;
  EventLog log_;
  DeviceModel model_;
  int listenFd_ = -1;  // bound; listening unless unplugged
  bool listening_ = false;
  bool started_ = false;  // start() is done: the control file may pull the plug
  int port_ = 0;
  std::vector<int> backlogFillers_;

  int clientFd_ = -1;
  bool clientReading_ = false;
  bool clientBlocked_ = false;  // the last send would have blocked
  bool peerGone_ = false;       // the client has closed its side
  int commandCount_ = 0;
  int connectionCount_ = 0;
  bool restartDone_ = false;      // --restart-after fires once per run
  bool lateNextPending_ = false;  // control "late-next": the next reply leaves late
  CommandFramer framer_;
  ReplyShaper shaper_{1};
  std::deque<Outgoing> outgoing_;
  // Late replies wait here, by due time, so that later replies may pass them.
  std::deque<Outgoing> late_;
  std::size_t queuedBytes_ = 0;  // reply bytes in outgoing_ and late_

  struct FileStamp {
    bool exists = false;
    ino_t inode = 0;
    timespec modified{};
    off_t size = 0;
    bool operator==(const FileStamp& o) const {
      return exists == o.exists && inode == o.inode && modified.tv_sec == o.modified.tv_sec &&
             modified.tv_nsec == o.modified.tv_nsec && size == o.size;
    }
  };
  FileStamp controlStamp_;
  ControlMemory controlMemory_;
  LogListener logListener_;
  std::int64_t deadlineUsec_ = 0;  // set by the first prepare()
  std::int64_t nextControlCheckUsec_ = 0;
  pid_t parent_ = 0;
};

}  // namespace tastomat::sim

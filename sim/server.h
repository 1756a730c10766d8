// SPDX-License-Identifier: MIT
// boardsim's TCP server: three connection slots, one poll loop, faults on demand.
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
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace tastomat::sim {

// Runs until SIGTERM or SIGINT (which the caller must block and route here with
// installStopSignals) or until --max-seconds have passed. Single-threaded: a
// poll loop over the listening socket, the clients and the due replies.
//
// Like the board, it serves three connections alike. While all three are taken
// it answers no further SYN: the listen queue is kept full, so a fourth client's
// connect hangs and times out instead of being refused. A client that closes or
// resets frees its slot at once; one that vanishes silently keeps it.
class BoardServer {
 public:
  static constexpr std::size_t slotCount = 3;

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
  bool connected() const { return !connections_.empty(); }
  bool listening() const { return listening_; }
  int connectionCount() const { return connectionCount_; }
  // The numbers ("#connection N") of the connections open now, oldest first.
  std::vector<int> openConnections() const;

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
  // One slot's client. Fault counts (close-after, late-reply, ...) are per connection.
  struct Connection {
    int fd = -1;  // -1 once dropped; swept out of connections_ after the step
    int number = 0;
    bool reading = true;
    bool blocked = false;   // the last send would have blocked
    bool peerGone = false;  // the client has closed its side
    int commandCount = 0;
    CommandFramer framer;
    ReplyShaper shaper{1};
    std::deque<Outgoing> outgoing;
    // Late replies wait here, by due time, so that later replies may pass them.
    std::deque<Outgoing> late;
    std::size_t queuedBytes = 0;  // reply bytes in outgoing and late
    bool waitingForWritable() const { return blocked && !outgoing.empty(); }
  };

  std::string bindListener();
  std::string startListening();
  void applyUnplugged(std::int64_t usec);
  void runAction(ControlAction action, std::int64_t usec);
  bool accepting() const;
  void acceptClient();
  void readClient(Connection& client);
  void handleFrame(Connection& client, const Frame& frame, std::int64_t usec);
  void queueHangup(Connection& client, Send kind, std::string event);
  void sendDue(Connection& client, std::int64_t now);
  static void promoteLateReply(Connection& client, std::int64_t now);
  // Closes the client's socket; logs `text` unless it is empty.
  void dropClient(Connection& client, std::int64_t usec, std::string text, bool reset = false);
  void dropAll(std::int64_t usec, const std::string& text, bool reset);
  // Forgets dropped connections; a slot freed opens the listen queue again.
  void sweep();
  void takeAllSlots();
  void freeSlots();
  void closeFillers();
  void checkControlFile();
  void takeControl(const ControlResult& result, const std::string& origin);
  void fillBacklog();
  void event(std::int64_t usec, const std::string& text);
  // A line about one connection: preceded by "#connection N" whenever the
  // line before was about another, so every command in the log has its connection.
  void eventOn(const Connection& client, std::int64_t usec, const std::string& text);
  std::int64_t nextWakeUsec(std::int64_t now) const;

  SimOptions options_;
  EventLog log_;
  DeviceModel model_;  // outputs as the last command left them, whichever connection it came on
  int listenFd_ = -1;  // bound; listening unless unplugged
  bool listening_ = false;
  bool started_ = false;  // start() is done: the control file may pull the plug
  int port_ = 0;
  // Our own connects that keep the listen queue full (--backlog-full, or every slot taken).
  std::vector<int> backlogFillers_;
  std::vector<int> fillerPorts_;  // local ports of the fillers that got into the queue
  bool slotsTaken_ = false;       // the queue is kept full because every slot is taken

  std::vector<std::unique_ptr<Connection>> connections_;
  int connectionCount_ = 0;
  int lastLoggedConnection_ = 0;
  bool restartDone_ = false;        // --restart-after fires once per run
  bool lateNextPending_ = false;    // control "late-next": the next reply leaves late
  bool refuseNextPending_ = false;  // control "refuse-next": the next command is refused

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

// SPDX-License-Identifier: MIT
// The stand-in board's window: outputs, sockets, inputs, the last commands and fault buttons.
#pragma once

#include "sim/server.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QLabel>
#include <QPushButton>
#include <QSlider>
#include <QTreeWidget>
#include <QWidget>

#include <array>
#include <cstdint>
#include <string>

namespace tastomat::sim {

class Lamp;

// A view over the running server: it reads the server's model and settings
// on refresh(), takes every log line as it is written, and changes the board
// only through BoardServer::request, the control file's own keys.
class BoardWindow : public QWidget {
  Q_OBJECT
 public:
  static constexpr int inputCount = 2;
  static constexpr int maxCommandRows = 200;

  explicit BoardWindow(BoardServer& server, QWidget* parent = nullptr);

  // Brings every lamp, slider, toggle and text up to the server's state.
  void refresh();

 signals:
  void closing();
  // A control changed the board: the server's poll set may have changed too.
  void requested();

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  QWidget* buildOutputs();
  QWidget* buildSockets();
  QWidget* buildInputs();
  QWidget* buildFaults();
  // A fault button that sends "key=1" once when clicked, or, as a switch,
  // "key=1"/"key=0" as it is toggled on and off.
  enum class FaultButton { Once, Switch };
  QPushButton* addFaultButton(QGridLayout* layout, FaultButton kind, const QString& caption,
                              const QString& description, const std::string& key,
                              const std::string& onValue = "1");
  QWidget* buildCommands();
  void request(const std::string& line);
  void logged(std::int64_t usec, const std::string& text);
  void addRow(std::int64_t usec, const QString& pause, const QString& text);
  void showAnalog(int input, int counts);
  void showDigital(int input, int level);

  BoardServer& server_;
  std::array<Lamp*, DeviceModel::outputCount> outputs_{};
  std::array<Lamp*, DeviceModel::socketCount> sockets_{};
  std::array<QSlider*, inputCount> sliders_{};
  std::array<QLabel*, inputCount> counts_{};
  std::array<QLabel*, inputCount> volts_{};
  std::array<QCheckBox*, inputCount> toggles_{};
  std::array<QLabel*, inputCount> digitalTexts_{};
  QLabel* heldKey_ = nullptr;
  QLabel* connection_ = nullptr;
  QPushButton* silent_ = nullptr;
  QPushButton* split_ = nullptr;
  QPushButton* pieces_ = nullptr;
  QPushButton* unplug_ = nullptr;
  QTreeWidget* commands_ = nullptr;
  std::int64_t lastCommandUsec_ = -1;
  bool justConnected_ = false;  // the last log line was "#connect"
  std::int64_t wallMinusMonotonicMs_ = 0;
};

}  // namespace tastomat::sim

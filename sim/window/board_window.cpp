// SPDX-License-Identifier: MIT
// The stand-in board's window: outputs, sockets, inputs, the last commands and fault buttons.
#include "sim/window/board_window.h"

#include "board/input_query.h"
#include "panel/input_display.h"
#include "panel/panel_settings.h"
#include "sim/event_log.h"
#include "sim/window/lamp.h"

#include <QCloseEvent>
#include <QDateTime>
#include <QGridLayout>
#include <QGroupBox>
#include <QHeaderView>
#include <QSignalBlocker>
#include <QStyle>
#include <QStyledItemDelegate>
#include <QTreeView>
#include <QVBoxLayout>

#include <cstring>
#include <utility>
#include <vector>

namespace tastomat::sim {
namespace {

// The top of each analog slider's range; showAnalog clamps a larger count to it for the slider,
// while the count label still shows the real value.
constexpr int maxCounts = 1023;
// The socket grid has one row per remote and one lamp column per channel, after a first column
// holding the remote's label.
constexpr int remotes = 4;
// Also the column count of the output grid: output i goes to row i / channels, column i %
// channels.
constexpr int channels = 4;
const QColor outputOn(230, 160, 0);
const QColor socketOn(40, 170, 40);

// Zero-padded to two places, e.g. 7 gives "07", for the socket lamps' names and captions.
QString twoDigits(int n) {
  return QStringLiteral("%1").arg(n, 2, 10, QLatin1Char('0'));
}

// The board's reply to a query of this value, as the panel receives it.
std::string replyFor(int value) {
  // The count is given to the panel's own parsers as reply text, e.g. 300 becomes "300\r\n", so
  // the window shows what the panel would make of the same reply.
  return std::to_string(value) + "\r\n";
}

// Indexed by output number minus one; each caption puts the number on a line above its label.
const char* const outputCaptions[DeviceModel::outputCount] = {
    "1\nEIN",     "2\nAUS",     "3\nKanal 1", "4\nKanal 2",
    "5\nKanal 3", "6\nKanal 4", "7\nWahl",    "8\nWahl"};

// The "Befehl" column; the time and pause columns come before it.
constexpr int textColumn = 2;

// The "Befehl" column of the last commands: its text wraps, and the row grows
// to hold it. The tree asks for a row's size without the column's width, so
// this passes it on. A run of characters too long for a line (junk sent to
// the board) may break anywhere; a very long entry shows its start, whole in
// its tooltip.
class WrappingDelegate : public QStyledItemDelegate {
 public:
  // Parented to the view, so it goes when the view goes; the view is kept to read the text
  // column's width.
  explicit WrappingDelegate(QTreeView* view) : QStyledItemDelegate(view), view_(view) {}

  // Only the text column's rect is replaced by its current width and a height of 1, so the base
  // class measures the wrapped height for that width.
  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    QStyleOptionViewItem sized = option;
    if (index.column() == textColumn) {
      sized.rect = QRect(0, 0, view_->columnWidth(textColumn), 1);
    }
    return QStyledItemDelegate::sizeHint(sized, index);
  }

 protected:
  // Only the text drawn is changed; the tooltip set in addRow keeps the entry as it was logged.
  void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override {
    QStyledItemDelegate::initStyleOption(option, index);
    if (index.column() == textColumn) {
      option->text = breakable(option->text);
    }
  }

 private:
  static constexpr int shownChars = 300;
  static constexpr int longRun = 20;

  // After the cut to 300 characters and an ellipsis, a zero-width space follows every character
  // once a run without whitespace reaches 20. The counter is not reset by the insert, so 45
  // characters without a space get one after each of characters 20 through 45, 26 in all.
  static QString breakable(const QString& text) {
    const QString shown = text.size() > shownChars ? text.left(shownChars) + QChar(0x2026) : text;
    QString out;
    int run = 0;
    for (const QChar c : shown) {
      run = c.isSpace() ? 0 : run + 1;
      out += c;
      if (run >= longRun) {
        out += QChar(0x200B);  // zero-width space: a place to break the line
      }
    }
    return out;
  }

  QTreeView* view_;
};

}  // namespace

// The wall-clock minus monotonic offset is taken once, in ms, so addRow can turn any log timestamp
// in monotonicUsec terms into a clock time.
BoardWindow::BoardWindow(BoardServer& server, QWidget* parent)
    : QWidget(parent),
      server_(server),
      wallMinusMonotonicMs_(QDateTime::currentMSecsSinceEpoch() - monotonicUsec() / 1000) {
  setWindowTitle(QStringLiteral("AVR-NET-IO: Simulator"));
  setAccessibleName(windowTitle());
  // One narrow column, so that the window fits beside the panel.
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(buildOutputs());
  layout->addWidget(buildSockets());
  layout->addWidget(buildInputs());
  layout->addWidget(buildFaults());
  layout->addWidget(buildCommands(), 1);
  // Registered after every widget is built, because logged writes into commands_; from here on
  // every server log line reaches logged().
  server_.setLogListener(
      [this](std::int64_t usec, const std::string& text) { logged(usec, text); });
}

// Lamps are kept in outputs_ by output number minus one, for refresh() to switch.
QWidget* BoardWindow::buildOutputs() {
  auto* box = new QGroupBox(QStringLiteral("K8IO-Ausgänge"));
  auto* grid = new QGridLayout(box);
  for (int i = 0; i < DeviceModel::outputCount; ++i) {
    auto* lamp = new Lamp(QStringLiteral("Ausgang %1").arg(i + 1),
                          QString::fromUtf8(outputCaptions[i]), outputOn);
    outputs_[static_cast<std::size_t>(i)] = lamp;
    grid->addWidget(lamp, i / channels, i % channels);
  }
  // The held-key line sits on row 2, spanning all channel columns below the output lamps.
  heldKey_ = new QLabel;
  heldKey_->setAccessibleName(QStringLiteral("Gedrückte Taste"));
  heldKey_->setWordWrap(true);
  grid->addWidget(heldKey_, 2, 0, 1, channels);
  return box;
}

// Lamps are stored in sockets_ by device number minus one, for refresh() to switch.
QWidget* BoardWindow::buildSockets() {
  auto* box = new QGroupBox(QStringLiteral("Funksteckdosen"));
  auto* grid = new QGridLayout(box);
  for (int remote = 0; remote < remotes; ++remote) {
    grid->addWidget(new QLabel(QStringLiteral("Fernsteuerung %1").arg(remote + 1)), remote, 0);
    for (int channel = 0; channel < channels; ++channel) {
      // Device numbers run remote by remote, e.g. remote 2, channel 3 (both from 0) gives 2 * 4 +
      // 3 + 1 = 12.
      const int device = remote * channels + channel + 1;
      auto* lamp =
          new Lamp(QStringLiteral("Steckdose ") + twoDigits(device), twoDigits(device), socketOn);
      sockets_[static_cast<std::size_t>(device - 1)] = lamp;
      grid->addWidget(lamp, remote, channel + 1);
    }
  }
  return box;
}

// Analog inputs take rows 0 to inputCount - 1; each digital input then takes two rows from
// inputCount on, its toggle at inputCount + 2i and its text at the row below.
QWidget* BoardWindow::buildInputs() {
  auto* box = new QGroupBox(QStringLiteral("Eingänge"));
  auto* grid = new QGridLayout(box);
  for (int i = 0; i < inputCount; ++i) {
    const auto n = static_cast<std::size_t>(i);
    const QString name = QStringLiteral("Analogeingang %1").arg(i + 1);
    auto* label = new QLabel(name);
    auto* slider = new QSlider(Qt::Horizontal);
    slider->setRange(0, maxCounts);
    slider->setPageStep(64);
    slider->setAccessibleName(name);
    label->setBuddy(slider);
    counts_[n] = new QLabel;
    // Widths are reserved from the widest texts expected, "1023" and "00,00 V", so the labels keep
    // their width as values change.
    counts_[n]->setMinimumWidth(fontMetrics().horizontalAdvance(QStringLiteral("1023")));
    counts_[n]->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    counts_[n]->setAccessibleName(name + QStringLiteral(" Zählwert"));
    volts_[n] = new QLabel;
    volts_[n]->setMinimumWidth(fontMetrics().horizontalAdvance(QStringLiteral("00,00 V")));
    volts_[n]->setAccessibleName(name + QStringLiteral(" Volt"));
    sliders_[n] = slider;
    // Each move sends "adcN=value" through request(); showAnalog sets the slider under a signal
    // blocker, so a refresh does not send the value back.
    connect(slider, &QSlider::valueChanged, this, [this, i](int value) {
      request("adc" + std::to_string(i + 1) + "=" + std::to_string(value));
    });
    grid->addWidget(label, i, 0);
    grid->addWidget(slider, i, 1);
    grid->addWidget(counts_[n], i, 2);
    grid->addWidget(volts_[n], i, 3);
  }
  for (int i = 0; i < inputCount; ++i) {
    const auto n = static_cast<std::size_t>(i);
    auto* toggle = new QCheckBox(QStringLiteral("Digitaleingang %1").arg(i + 1));
    toggle->setAccessibleName(toggle->text());
    toggles_[n] = toggle;
    digitalTexts_[n] = new QLabel;
    digitalTexts_[n]->setAccessibleName(toggle->text() + QStringLiteral(" Anzeige"));
    // Sends "portN=1" or "portN=0"; showDigital sets the box under a signal blocker, so a refresh
    // does not send it back.
    connect(toggle, &QCheckBox::toggled, this,
            [this, i](bool on) { request("port" + std::to_string(i + 1) + (on ? "=1" : "=0")); });
    // The text goes under its toggle, which keeps the column narrow.
    grid->addWidget(toggle, inputCount + 2 * i, 0, 1, 4);
    // The indent is the check indicator's width plus 4 pixels, so the text starts past the box
    // above it.
    digitalTexts_[n]->setIndent(toggle->style()->pixelMetric(QStyle::PM_IndicatorWidth) + 4);
    grid->addWidget(digitalTexts_[n], inputCount + 2 * i + 1, 0, 1, 4);
  }
  return box;
}

// Once buttons send "key=1" per click; Switch buttons are checkable and send key=onValue when
// checked, key=0 when unchecked.
QWidget* BoardWindow::buildFaults() {
  auto* box = new QGroupBox(QStringLiteral("Störungen"));
  auto* layout = new QGridLayout(box);  // two buttons a row, filled row by row
  addFaultButton(layout, FaultButton::Once, QStringLiteral("Einmal spät antworten"),
                 QStringLiteral("Die Antwort auf den nächsten Befehl kommt verspätet"),
                 "late-next");
  silent_ = addFaultButton(layout, FaultButton::Switch, QStringLiteral("Schweigen"),
                           QStringLiteral("Die Platine antwortet nicht mehr"), "silent");
  split_ = addFaultButton(layout, FaultButton::Switch, QStringLiteral("Stückweise antworten"),
                          QStringLiteral("Jede Antwort kommt Byte für Byte in einzelnen Stücken"),
                          "split");
  // The board's value and its line end a second apart, as over a slow or lossy line.
  pieces_ = addFaultButton(layout, FaultButton::Switch, QStringLiteral("Zeilenende verspätet"),
                           QStringLiteral("Jede Antwort kommt in zwei Stücken, das zweite eine "
                                          "Sekunde nach dem ersten"),
                           "piece-gap-ms", "1000");
  addFaultButton(layout, FaultButton::Once, QStringLiteral("Neustart"),
                 QStringLiteral("Trennt die Verbindung und nimmt die nächste an"), "restart");
  // refresh() checks this button whenever the server is not listening and swaps its caption
  // between pulling and plugging in.
  unplug_ = addFaultButton(layout, FaultButton::Switch, QStringLiteral("Stecker ziehen"), QString(),
                           "unplugged");
  connection_ = new QLabel;
  connection_->setAccessibleName(QStringLiteral("Verbindung"));
  connection_->setWordWrap(true);
  // Added last, on the row after the buttons, across both columns.
  layout->addWidget(connection_, layout->rowCount(), 0, 1, 2);
  return box;
}

// The lambdas capture key and onValue by value, so the strings live as long as the connections.
QPushButton* BoardWindow::addFaultButton(QGridLayout* layout, FaultButton kind,
                                         const QString& caption, const QString& description,
                                         const std::string& key, const std::string& onValue) {
  auto* button = new QPushButton(caption);
  button->setAccessibleName(caption);
  button->setAccessibleDescription(description);
  if (kind == FaultButton::Switch) {
    button->setCheckable(true);
    connect(button, &QPushButton::toggled, this,
            [this, key, onValue](bool on) { request(key + "=" + (on ? onValue : "0")); });
  } else {
    connect(button, &QPushButton::clicked, this, [this, key] { request(key + "=1"); });
  }
  // The count before adding decides the cell, e.g. the fifth button finds 4 items and goes to row
  // 2, column 0. This holds only while the layout holds nothing but these buttons.
  const int placed = layout->count();
  layout->addWidget(button, placed / 2, placed % 2);
  return button;
}

QWidget* BoardWindow::buildCommands() {
  auto* box = new QGroupBox(QStringLiteral("Letzte Befehle"));
  auto* layout = new QVBoxLayout(box);
  commands_ = new QTreeWidget;
  commands_->setAccessibleName(QStringLiteral("Letzte Befehle"));
  commands_->setRootIsDecorated(false);
  commands_->setColumnCount(3);
  commands_->setHeaderLabels(
      {QStringLiteral("Zeit"), QStringLiteral("Pause"), QStringLiteral("Befehl")});
  // Time and pause fit their contents, leaving the rest of the width to "Befehl".
  commands_->header()->setSectionResizeMode(0, QHeaderView::ResizeToContents);
  commands_->header()->setSectionResizeMode(1, QHeaderView::ResizeToContents);
  // The window is one narrow column: a long line wraps within "Befehl" rather
  // than end in "…", so every entry can be read whole.
  commands_->setWordWrap(true);
  commands_->setTextElideMode(Qt::ElideNone);
  commands_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  commands_->setItemDelegate(new WrappingDelegate(commands_));
  commands_->setAlternatingRowColors(true);  // where one wrapped entry ends and the next begins
  // The wrapped height depends on the text column's width (see the delegate's sizeHint), so each
  // resize lays the rows out again.
  connect(commands_->header(), &QHeaderView::sectionResized, commands_,
          [this] { commands_->doItemsLayout(); });
  commands_->setMinimumHeight(140);
  layout->addWidget(commands_);
  return box;
}

// Commands with their pause since the one before; connections, hang-ups and
// the plug as lines of their own, so a restart shows where it happened.
void BoardWindow::logged(std::int64_t usec, const std::string& text) {
  // "#connection N" right after "#connect" is a new connection; alone, it says
  // that the lines after it are about another one still open.
  const bool accepted = std::exchange(justConnected_, text == "#connect");
  const QString line = QString::fromStdString(text);
  // Every line not starting with '#' is a command; an empty line falls through to the table and
  // matches no prefix.
  if (!text.empty() && text.front() != '#') {
    // The pause is rounded to the nearest ms, e.g. 1499 µs gives "+1 ms" and 1500 µs gives "+2
    // ms"; while lastCommandUsec_ is negative, a dash is shown instead.
    const QString pause =
        lastCommandUsec_ < 0 ? QStringLiteral("–")
                             : QStringLiteral("+%1 ms").arg((usec - lastCommandUsec_ + 500) / 1000);
    lastCommandUsec_ = usec;
    addRow(usec, pause, line);
    return;
  }
  // The rest of the line after the prefix fills %1. Prefixes without a trailing space take that
  // rest as it is, so "#close" alone gives "Gegenstelle hat getrennt". A '#' line matching none,
  // such as "#connect" itself or "#window …", adds no row.
  const std::pair<const char*, QString> shown[] = {
      {"#connection ", accepted ? QStringLiteral("Verbindung %1 angenommen")
                                : QStringLiteral("Weiter auf Verbindung %1")},
      {"#hangup ", QStringLiteral("Verbindung getrennt (%1)")},
      {"#close", QStringLiteral("Gegenstelle hat getrennt%1")},
      {"#unplugged", QStringLiteral("Stecker gezogen%1")},
      {"#late-reply ", QStringLiteral("Antwort %1 ms verspätet")},
      {"#refused", QStringLiteral("Befehl abgelehnt%1")},
      {"#dropped ", QStringLiteral("Rest des Segments verworfen: %1")},
      {"#slots full", QStringLiteral("Alle Verbindungsplätze belegt%1")},
      {"#slots free", QStringLiteral("Ein Verbindungsplatz ist frei%1")},
  };
  for (const auto& [prefix, format] : shown) {
    if (line.startsWith(QLatin1String(prefix))) {
      addRow(usec, QString(), format.arg(line.mid(static_cast<int>(std::strlen(prefix)))));
      return;
    }
  }
}

void BoardWindow::addRow(std::int64_t usec, const QString& pause, const QString& text) {
  // The log's monotonic microseconds plus the offset from the constructor give the row's clock
  // time.
  const QString time = QDateTime::fromMSecsSinceEpoch(wallMinusMonotonicMs_ + usec / 1000)
                           .toString(QStringLiteral("HH:mm:ss.zzz"));
  auto* row = new QTreeWidgetItem({time, pause, text});
  row->setToolTip(textColumn, text);
  for (int column = 0; column < textColumn; ++column) {
    // Time and pause stay at the top of a row whose text wraps over several lines.
    row->setTextAlignment(column, Qt::AlignLeft | Qt::AlignTop);  // beside a wrapped text's start
  }
  // Only event rows have no pause; their text is set in italics apart from the commands.
  if (pause.isEmpty()) {
    QFont italic = row->font(textColumn);
    italic.setItalic(true);
    row->setFont(textColumn, italic);
  }
  commands_->insertTopLevelItem(0, row);  // the newest on top, always in view
  // Rows past maxCommandRows are removed from the bottom, the oldest end, and deleted.
  while (commands_->topLevelItemCount() > maxCommandRows) {
    delete commands_->takeTopLevelItem(commands_->topLevelItemCount() - 1);
  }
}

// input is 1-based. The settings are built once and shared by every call; the volts come from the
// panel's own analogText, applied to the reply text.
void BoardWindow::showAnalog(int input, int counts) {
  const auto n = static_cast<std::size_t>(input - 1);
  static const PanelSettings settings;
  const std::string volts = analogText(replyFor(counts), settings.adcFactor.at(n),
                                       settings.roundingScale.at(n), settings.shownChars.at(n));
  QSlider* slider = sliders_[n];
  // While the user drags, the slider is left alone, so it does not jump under the mouse. Otherwise
  // it is set without signals, clamped to maxCounts.
  if (!slider->isSliderDown()) {
    const QSignalBlocker quiet(slider);
    slider->setValue(std::min(counts, maxCounts));
  }
  // The accessible description is written only when it differs.
  if (const QString text = QString::number(counts); slider->accessibleDescription() != text) {
    slider->setAccessibleDescription(text);
  }
  counts_[n]->setText(QString::number(counts));
  const QString voltsText = QString::fromStdString(volts) + QStringLiteral(" V");
  volts_[n]->setText(voltsText);
  if (volts_[n]->accessibleDescription() != voltsText) {
    volts_[n]->setAccessibleDescription(voltsText);
  }
}

// input is 1-based; any nonzero level counts as on for the checkbox.
void BoardWindow::showDigital(int input, int level) {
  const auto n = static_cast<std::size_t>(input - 1);
  const InputDisplay texts;
  const std::string shown =
      digitalStateFor(replyFor(level), "---", texts.openText.at(n), texts.closedText.at(n));
  QCheckBox* toggle = toggles_[n];
  {
    const QSignalBlocker quiet(toggle);
    toggle->setChecked(level != 0);
  }
  if (const QString text = level != 0 ? QStringLiteral("EIN") : QStringLiteral("AUS");
      toggle->accessibleDescription() != text) {
    toggle->setAccessibleDescription(text);
  }
  digitalTexts_[n]->setText(
      QStringLiteral("meldet %1: im Programm „%2“").arg(level).arg(QString::fromStdString(shown)));
}

// The server applies the line at once, so the refresh that follows already shows its effect.
void BoardWindow::request(const std::string& line) {
  server_.request(line);
  emit requested();
  refresh();
}

// Redraws every lamp, input and button from the model and the options. Buttons are set under
// signal blockers, so matching them to the state sends no request back.
void BoardWindow::refresh() {
  const DeviceModel& model = server_.model();
  for (int i = 1; i <= DeviceModel::outputCount; ++i) {
    outputs_[static_cast<std::size_t>(i - 1)]->setOn(model.level(i));
  }
  for (int device = 1; device <= DeviceModel::socketCount; ++device) {
    sockets_[static_cast<std::size_t>(device - 1)]->setOn(model.socketOn(device));
  }
  QStringList held;
  for (const KeyPressed& key : model.heldKeys()) {
    held << QString::fromStdString(describe(key));
  }
  const QString heldText =
      held.isEmpty() ? QStringLiteral("keine") : held.join(QStringLiteral(", "));
  heldKey_->setText(QStringLiteral("Gedrückte Taste: ") + heldText);
  heldKey_->setAccessibleDescription(heldText);

  const SimOptions& options = server_.options();
  showAnalog(1, options.inputs.adc1);
  showAnalog(2, options.inputs.adc2);
  showDigital(1, options.inputs.port1);
  showDigital(2, options.inputs.port2);

  for (const auto& [button, on] :
       {std::pair{silent_, options.faults.silent}, std::pair{split_, options.faults.split},
        std::pair{pieces_, options.faults.pieceGapMs > 0}}) {
    const QSignalBlocker quiet(button);
    button->setChecked(on);
  }
  {
    const QSignalBlocker quiet(unplug_);
    unplug_->setChecked(!server_.listening());
  }
  if (const QString caption = server_.listening() ? QStringLiteral("Stecker ziehen")
                                                  : QStringLiteral("Stecker einstecken");
      unplug_->text() != caption) {
    unplug_->setText(caption);
    unplug_->setAccessibleName(caption);
  }
  QString state;
  // Not listening takes precedence: the unplugged text is shown even if connections are still
  // open.
  if (!server_.listening()) {
    state = QStringLiteral("Stecker gezogen: Verbindungen werden abgewiesen");
  } else if (const std::vector<int> open = server_.openConnections(); open.size() == 1) {
    state = QStringLiteral("Verbunden (Verbindung %1)").arg(open.front());
  } else if (!open.empty()) {
    QStringList numbers;
    for (const int number : open) {
      numbers << QString::number(number);
    }
    state = QStringLiteral("Verbunden (Verbindungen %1)").arg(numbers.join(QStringLiteral(", ")));
    // With every slot taken, the text adds that further connections go unanswered.
    if (open.size() >= BoardServer::slotCount) {
      state += QStringLiteral(": alle Plätze belegt, weitere Verbindungen bleiben unbeantwortet");
    }
  } else {
    state = QStringLiteral("Wartet auf eine Verbindung");
  }
  connection_->setText(state);
}

void BoardWindow::closeEvent(QCloseEvent* event) {
  // closing is emitted before the event is accepted.
  emit closing();
  event->accept();
}

}  // namespace tastomat::sim

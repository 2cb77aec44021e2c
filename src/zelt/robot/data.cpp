/*
 * Turns the public data records into text. JPos and Coord become blank-separated numbers through
 * SpacedItems, while the stream operators print a braces-and-keys form, one field per line. In
 * that form the operator writes the opening brace and first field itself, and each later field
 * brings its own leading comma, so the field helpers cannot be used for the first one. Number
 * formats are set on the caller's stream and are not restored, so they also shape what is printed
 * after the record.
 */
#include "korvan/zelt/data.h"

#include <ctime>
#include <iomanip>
#include <sstream>

namespace korvan::zelt {

namespace {

// "[a, b, c]" in the stream's current number format; "[]" when empty.
template <typename Range>
void WriteList(std::ostream& os, const Range& values) {
  os << "[";
  // The separator starts empty and becomes a comma after the first value, so no trailing comma
  // needs removing: {1, 2} gives [1, 2].
  const char* sep = "";
  for (const auto& v : values) {
    os << sep << v;
    sep = ", ";
  }
  os << "]";
}

// One line of a record's text: key, then the text in double quotes.
void WriteTextField(std::ostream& os, const char* key, const std::string& text) {
  os << ", \n\"" << key << "\": \"" << text << "\"";
}

// One line of a record's text: key, then the list of values.
template <typename Range>
void WriteListField(std::ostream& os, const char* key, const Range& values) {
  os << ", \n\"" << key << "\": ";
  WriteList(os, values);
}

// Items each followed by one blank, fixed with three decimals, the last blank
// dropped.
class SpacedItems {
public:
  // The format is set once on the private stream, so it holds for every later add and does not
  // touch a caller's stream.
  SpacedItems() { out_ << std::fixed << std::setprecision(3); }

  template <typename Range>
  SpacedItems& add(const Range& items) {
    for (const auto& item : items) {
      out_ << item << ' ';
    }
    return *this;
  }

  std::string text() const {
    std::string s = out_.str();
    // pop_back on an empty string is undefined, so a record with no items must skip it. Otherwise
    // exactly one blank goes: q_m = {1, 2} with an empty q_e gives "1.000 2.000".
    if (!s.empty()) {
      s.pop_back();
    }
    return s;
  }

private:
  std::ostringstream out_;
};

const std::map<RobotEvent::Level, std::string> kEventLevelNames = {
    {RobotEvent::UNKNOWN, "Unknown"},   {RobotEvent::INFO, "Info"},
    {RobotEvent::WARNING, "Warning"},   {RobotEvent::ERROR, "Error"},
    {RobotEvent::CRITICAL, "Critical"},
};

// The link keeps any 16-bit level the controller sends; one outside the table
// still prints, so a text form never stops half-written.
std::string LevelName(RobotEvent::Level level) {
  // find rather than at, because at would throw for an unlisted level in the middle of printing an
  // event.
  const auto it = kEventLevelNames.find(level);
  if (it != kEventLevelNames.end()) {
    return it->second;
  }
  return "Unknown (" + std::to_string(static_cast<int>(level)) + ")";
}

void WriteLocalTime(std::ostream& os, std::chrono::system_clock::time_point tp) {
  // Whole seconds, truncated towards zero.
  const auto secs = std::chrono::duration_cast<std::chrono::seconds>(tp.time_since_epoch());
  const std::time_t t = static_cast<std::time_t>(secs.count());
  // localtime_r is not required to look at TZ again; tzset makes the
  // process's current zone apply.
  tzset();
  std::tm local{};
  char buf[64];
  // strftime returns 0 when the text does not fit, and a four-digit year needs only 21 characters
  // plus the terminator. If either call fails, the raw count of seconds since the epoch is printed
  // in the brackets instead.
  if (localtime_r(&t, &local) != nullptr &&
      std::strftime(buf, sizeof(buf), "[%Y-%m-%d %H:%M:%S]", &local) > 0) {
    os << buf;
  } else {
    os << "[" << secs.count() << "]";
  }
}

} // namespace

// The order of the add calls is the order in the text, with nothing marking where q_m ends and q_e
// begins.
std::string JPos::str() const { return SpacedItems().add(q_m).add(q_e).text(); }

std::string Coord::str() const {
  return SpacedItems()
      .add(position)
      .add(orientation)
      .add(ref_frame)
      .add(ref_q_m)
      .add(ref_q_e)
      .text();
}

std::ostream& operator<<(std::ostream& os, const RobotInfo& info) {
  // Precision switches with the quantity: one decimal here and for tau_max, three for the position
  // and velocity limits, where 6.2832 would otherwise shrink to 6.3. The stream is left fixed at
  // one decimal.
  os << std::fixed << std::setprecision(1);
  os << "{\n\"serial_num\": \"" << info.serial_num << "\"";
  WriteTextField(os, "software_ver", info.software_ver);
  WriteTextField(os, "model_name", info.model_name);
  os << ", \n\"DoF_e\": " << info.DoF_e;
  os << ", \n\"DoF_m\": " << info.DoF_m;
  os << ", \n\"DoF\": " << info.DoF;
  WriteListField(os, "K_x_nom", info.K_x_nom);
  // An external axis can have an infinite nominal stiffness, which the stream prints as inf.
  WriteListField(os, "K_q_nom", info.K_q_nom);
  os << std::setprecision(3);
  WriteListField(os, "q_min", info.q_min);
  WriteListField(os, "q_max", info.q_max);
  WriteListField(os, "dq_max", info.dq_max);
  os << std::setprecision(1);
  WriteListField(os, "tau_max", info.tau_max);
  // Printed as 0 or 1 if the flag is a bool and the caller has not set boolalpha.
  os << ", \n\"has_FT_sensor\": " << info.has_FT_sensor << "\n}";
  return os;
}

std::ostream& operator<<(std::ostream& os, const RobotStates& s) {
  // Sets fixed notation with three decimals for all floating-point values below and leaves the
  // stream that way.
  os << std::fixed << std::setprecision(3);
  os << "{\n\"timestamp\": [" << s.timestamp.first << ", " << s.timestamp.second << "]";
  WriteListField(os, "q", s.q);
  WriteListField(os, "theta", s.theta);
  WriteListField(os, "dq", s.dq);
  WriteListField(os, "dtheta", s.dtheta);
  WriteListField(os, "tau", s.tau);
  WriteListField(os, "tau_des", s.tau_des);
  WriteListField(os, "tau_dot", s.tau_dot);
  WriteListField(os, "tau_ext", s.tau_ext);
  WriteListField(os, "tau_interact", s.tau_interact);
  WriteListField(os, "temperature", s.temperature);
  WriteListField(os, "flange_pose", s.flange_pose);
  WriteListField(os, "tcp_pose", s.tcp_pose);
  WriteListField(os, "tcp_twist", s.tcp_twist);
  WriteListField(os, "tcp_wrench", s.tcp_wrench);
  WriteListField(os, "tcp_wrench_local", s.tcp_wrench_local);
  WriteListField(os, "raw_tcp_wrench", s.raw_tcp_wrench);
  WriteListField(os, "raw_tcp_wrench_local", s.raw_tcp_wrench_local);
  WriteListField(os, "raw_ft_sensor", s.raw_ft_sensor);
  os << "\n}";
  return os;
}

std::ostream& operator<<(std::ostream& os, const PlanInfo& info) {
  os << "{\n\"pt_name\": \"" << info.pt_name << "\"";
  WriteTextField(os, "node_name", info.node_name);
  WriteTextField(os, "node_path", info.node_path);
  WriteTextField(os, "node_path_time_period", info.node_path_time_period);
  WriteTextField(os, "node_path_number", info.node_path_number);
  WriteTextField(os, "assigned_plan_name", info.assigned_plan_name);
  // This operator sets no number format, so floating-point values follow whatever the stream was
  // last given, for instance three fixed decimals after a RobotStates.
  os << ", \n\"velocity_scale\": " << info.velocity_scale;
  os << ", \n\"waiting_for_step\": " << info.waiting_for_step << "\n}";
  return os;
}

std::ostream& operator<<(std::ostream& os, const RobotEvent& event) {
  os << "{\n\"timestamp\": ";
  // The time brings its own square brackets and, like the level name below, is written without
  // quotes.
  WriteLocalTime(os, event.timestamp);
  os << ", \n\"level\": " << LevelName(event.level);
  os << ", \n\"id\": " << event.id;
  WriteTextField(os, "description", event.description);
  WriteTextField(os, "consequences", event.consequences);
  WriteTextField(os, "probable_causes", event.probable_causes);
  WriteTextField(os, "recommended_actions", event.recommended_actions);
  os << "\n}";
  return os;
}

} // namespace korvan::zelt

/*
 * Registers the data types that describe a robot's events, properties, states, plans, positions
 * and primitives. Most are plain structs with writable fields and a fixed __repr__; JPos and Coord
 * instead build a text from their values with the helpers at the top. Two fields are converted on
 * the way: an event's timestamp crosses as integer nanoseconds, and primitive parameters pass
 * through OperationArg so that wide integers are refused.
 */
#include <array>
#include <charconv>
#include <chrono>
#include <cstdint>
#include <string>
#include <system_error>

#include "bindings.h"

namespace korvan::zelt_py {

namespace zelt = korvan::zelt;

namespace {

// Fixed notation with three decimals, independent of the process locale (a
// script may have changed it).
void AppendFixed3(std::string& out, double value) {
  // The 64 characters hold the sign, the integer digits, the point and three decimals, so a
  // negative value may have up to 59 integer digits. 1.5 becomes 1.500.
  std::array<char, 64> buffer{};
  const auto [end, error] = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value,
                                          std::chars_format::fixed, 3);
  // A value such as 1e300 does not fit, and to_chars then reports an error instead of cutting the
  // text. pybind11 turns the exception into a Python RuntimeError.
  if (error != std::errc{}) {
    throw std::runtime_error("number too long for its text form");
  }
  // to_chars writes no terminating zero, so the end pointer marks where the text stops.
  out.append(buffer.data(), end);
}

// Writes numbers with three decimals and strings as they are, without quotes: 1 and 2.5 give
// [1.000, 2.500], and an empty range gives []. The choice must be made at compile time, because
// AppendFixed3 does not accept a string.
template <typename Range>
void AppendList(std::string& out, const Range& values) {
  out += '[';
  const char* separator = "";
  for (const auto& v : values) {
    out += separator;
    if constexpr (std::is_same_v<std::decay_t<decltype(v)>, std::string>) {
      out += v;
    } else {
      AppendFixed3(out, v);
    }
    separator = ", ";
  }
  out += ']';
}

// The labels match the constructor's argument names, but the values are rounded to three decimals,
// so the text may not rebuild an equal object.
std::string JPosRepr(const zelt::JPos& p) {
  std::string out = "korvanzelt.JPos(q_m=";
  AppendList(out, p.q_m);
  out += ", q_e=";
  AppendList(out, p.q_e);
  out += ')';
  return out;
}

// Fields appear in constructor order. The ref_frame strings carry no quotes, so the text is for
// reading and is not a valid Python call.
std::string CoordRepr(const zelt::Coord& c) {
  std::string out = "korvanzelt.Coord(position=";
  AppendList(out, c.position);
  out += ", orientation=";
  AppendList(out, c.orientation);
  out += ", ref_frame=";
  AppendList(out, c.ref_frame);
  out += ", ref_q_m=";
  AppendList(out, c.ref_q_m);
  out += ", ref_q_e=";
  AppendList(out, c.ref_q_e);
  out += ')';
  return out;
}

// The event's receive time as nanoseconds since the Unix epoch: an integer
// keeps the clock's full resolution both ways, which a datetime would not.
std::int64_t EventNanoseconds(const zelt::RobotEvent& event) {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(event.timestamp.time_since_epoch())
      .count();
}

void SetEventNanoseconds(zelt::RobotEvent& event, std::int64_t nanoseconds) {
  // The explicit cast is needed because a clock with a coarser tick has no implicit conversion
  // from nanoseconds. It truncates toward zero: with a microsecond tick, 1999 is stored as 1
  // microsecond and reads back as 1000.
  event.timestamp = std::chrono::system_clock::time_point(
      std::chrono::duration_cast<std::chrono::system_clock::duration>(
          std::chrono::nanoseconds(nanoseconds)));
}

} // namespace

void bind_robot_event(py::module_& m) {
  using L = zelt::RobotEvent::Level;
  // The enum is registered before RobotEvent so that the signature of the level attribute can name
  // it.
  py::enum_<L> level(m, "RobotEvent_Level");
  // export_values also puts the members on the module itself, so korvanzelt.ERROR works as well as
  // RobotEvent_Level.ERROR.
  level.value("UNKNOWN", L::UNKNOWN)
      .value("INFO", L::INFO)
      .value("WARNING", L::WARNING)
      .value("ERROR", L::ERROR)
      .value("CRITICAL", L::CRITICAL)
      .export_values();

  py::class_<zelt::RobotEvent> cls(m, "RobotEvent");
  // The timestamp goes through the two accessors above, so Python reads and writes an int; the
  // other fields are bound directly.
  cls.def(py::init<>())
      .def_readwrite("level", &zelt::RobotEvent::level)
      .def_readwrite("id", &zelt::RobotEvent::id)
      .def_readwrite("description", &zelt::RobotEvent::description)
      .def_readwrite("consequences", &zelt::RobotEvent::consequences)
      .def_readwrite("probable_causes", &zelt::RobotEvent::probable_causes)
      .def_readwrite("recommended_actions", &zelt::RobotEvent::recommended_actions)
      .def_property("timestamp", &EventNanoseconds, &SetEventNanoseconds);
  DefStructRepr(cls, "RobotEvent");
  // Adds a second name for the same enum object, so RobotEvent.Level.INFO and
  // RobotEvent_Level.INFO are one value.
  cls.attr("Level") = level;
}

void bind_robot_info(py::module_& m) {
  using I = zelt::RobotInfo;
  py::class_<I> cls(m, "RobotInfo");
  cls.def(py::init<>())
      .def_readwrite("serial_num", &I::serial_num)
      .def_readwrite("software_ver", &I::software_ver)
      .def_readwrite("model_name", &I::model_name)
      .def_readwrite("DoF_e", &I::DoF_e)
      .def_readwrite("DoF_m", &I::DoF_m)
      .def_readwrite("DoF", &I::DoF)
      .def_readwrite("K_x_nom", &I::K_x_nom)
      .def_readwrite("K_q_nom", &I::K_q_nom)
      .def_readwrite("q_min", &I::q_min)
      .def_readwrite("q_max", &I::q_max)
      .def_readwrite("dq_max", &I::dq_max)
      .def_readwrite("tau_max", &I::tau_max)
      .def_readwrite("has_FT_sensor", &I::has_FT_sensor);
  DefStructRepr(cls, "RobotInfo");
}

void bind_robot_states(py::module_& m) {
  using S = zelt::RobotStates;
  py::class_<S> cls(m, "RobotStates");
  // Here timestamp is bound as the plain member, without the nanosecond conversion that RobotEvent
  // uses.
  cls.def(py::init<>())
      .def_readwrite("timestamp", &S::timestamp)
      .def_readwrite("q", &S::q)
      .def_readwrite("theta", &S::theta)
      .def_readwrite("dq", &S::dq)
      .def_readwrite("dtheta", &S::dtheta)
      .def_readwrite("tau", &S::tau)
      .def_readwrite("tau_des", &S::tau_des)
      .def_readwrite("tau_dot", &S::tau_dot)
      .def_readwrite("tau_ext", &S::tau_ext)
      .def_readwrite("tau_interact", &S::tau_interact)
      .def_readwrite("temperature", &S::temperature)
      .def_readwrite("flange_pose", &S::flange_pose)
      .def_readwrite("tcp_pose", &S::tcp_pose)
      .def_readwrite("tcp_twist", &S::tcp_twist)
      .def_readwrite("tcp_wrench", &S::tcp_wrench)
      .def_readwrite("tcp_wrench_local", &S::tcp_wrench_local)
      .def_readwrite("raw_tcp_wrench", &S::raw_tcp_wrench)
      .def_readwrite("raw_tcp_wrench_local", &S::raw_tcp_wrench_local)
      .def_readwrite("raw_ft_sensor", &S::raw_ft_sensor);
  // The text is the same for every object and holds no values; a script has to print the fields it
  // wants.
  DefStructRepr(cls, "RobotStates");
}

void bind_plan_info(py::module_& m) {
  using P = zelt::PlanInfo;
  py::class_<P> cls(m, "PlanInfo");
  cls.def(py::init<>())
      .def_readwrite("pt_name", &P::pt_name)
      .def_readwrite("node_name", &P::node_name)
      .def_readwrite("node_path", &P::node_path)
      .def_readwrite("node_path_time_period", &P::node_path_time_period)
      .def_readwrite("node_path_number", &P::node_path_number)
      .def_readwrite("assigned_plan_name", &P::assigned_plan_name)
      .def_readwrite("velocity_scale", &P::velocity_scale)
      .def_readwrite("waiting_for_step", &P::waiting_for_step);
  DefStructRepr(cls, "PlanInfo");
}

void bind_jpos(py::module_& m) {
  using Arm = std::array<double, zelt::kSerialJointDoF>;
  using Ext = std::array<double, zelt::kMaxExtAxes>;
  // q_m needs exactly kSerialJointDoF numbers, while q_e may be left out and is then all zeros.
  // print() shows the native str() text; the interactive prompt and containers show JPosRepr.
  py::class_<zelt::JPos>(m, "JPos")
      .def(py::init<>())
      .def(py::init<const Arm&, const Ext&>(), py::arg("q_m"), py::arg("q_e") = Ext{})
      .def_readwrite("q_m", &zelt::JPos::q_m)
      .def_readwrite("q_e", &zelt::JPos::q_e)
      .def("__str__", &zelt::JPos::str)
      .def("__repr__", &JPosRepr);
}

void bind_coord(py::module_& m) {
  using Vec3 = std::array<double, 3>;
  using Frame = std::array<std::string, 2>;
  using Arm = std::array<double, zelt::kSerialJointDoF>;
  using Ext = std::array<double, zelt::kMaxExtAxes>;
  // position and orientation need exactly three numbers each and ref_frame exactly two strings.
  // Only the two reference joint arrays may be left out, and they then become zeros.
  py::class_<zelt::Coord>(m, "Coord")
      .def(py::init<>())
      .def(py::init<const Vec3&, const Vec3&, const Frame&, const Arm&, const Ext&>(),
           py::arg("position"), py::arg("orientation"), py::arg("ref_frame"),
           py::arg("ref_q_m") = Arm{}, py::arg("ref_q_e") = Ext{})
      .def_readwrite("position", &zelt::Coord::position)
      .def_readwrite("orientation", &zelt::Coord::orientation)
      .def_readwrite("ref_frame", &zelt::Coord::ref_frame)
      .def_readwrite("ref_q_m", &zelt::Coord::ref_q_m)
      .def_readwrite("ref_q_e", &zelt::Coord::ref_q_e)
      .def("__str__", &zelt::Coord::str)
      .def("__repr__", &CoordRepr);
}

void bind_primitive_args(py::module_& m) {
  using A = zelt::PrimitiveArgs;
  // With Params, 2147483647 is accepted as an integer but 2147483648 raises OverflowError, with
  // the PrimitiveArgs prefix before the message. The constructor and the setter both take it, so
  // they refuse the same values.
  py::class_<A> cls(m, "PrimitiveArgs");
  using Params = OperationArg<std::map<std::string, zelt::DataValue>, kPrimitiveArgsWhere>;
  // Reading input_params gives Python a new dict, so changing an item of it leaves the object as
  // it was; assign a whole dict to change the parameters.
  cls.def(py::init<>())
      .def(py::init([](const std::string& pt_name, const Params& input_params) {
             // OperationArg serves only the conversion; the native struct receives the plain map
             // inside it.
             return A(pt_name, input_params.value);
           }),
           py::arg("pt_name"), py::arg("input_params"))
      .def_readwrite("pt_name", &A::pt_name)
      .def_property(
          "input_params", [](const A& a) { return a.input_params; },
          [](A& a, const Params& input_params) { a.input_params = input_params.value; });
  DefStructRepr(cls, "PrimitiveArgs");
}

void bind_primitive_states(py::module_& m) {
  using S = zelt::PrimitiveStates;
  py::class_<S> cls(m, "PrimitiveStates");
  cls.def(py::init<>())
      .def_readwrite("pt_name", &S::pt_name)
      .def_readwrite("names_and_values", &S::names_and_values);
  DefStructRepr(cls, "PrimitiveStates");
}

} // namespace korvan::zelt_py

"""The Robot class against the simulated controller: construction, queries,
argument conversion and defaults as the controller receives them, and how
native failures reach Python."""

import time

import pytest

import korvanzelt as kz
from conftest import SimController, unique_serial, wait_until

# Runs once the module registers Robot; until then the file collects nothing.
if not hasattr(kz, "Robot"):
    pytest.skip("korvanzelt.Robot is not registered yet", allow_module_level=True)


@pytest.fixture
def robot(sim):
    return kz.Robot(sim.serial, verbose=False)


def test_construction_full_and_lite(sim):
    full = kz.Robot(sim.serial, verbose=False)
    assert (full.lite(), full.connected()) == (False, True)
    info = full.info()
    assert (info.serial_num, info.model_name, info.DoF) == (sim.serial, "Pellan4", 7)
    lite = kz.Robot(robot_sn=sim.serial, lite=True, verbose=False)
    assert (lite.lite(), lite.connected()) == (True, False)
    assert lite.info().serial_num == sim.serial
    assert repr(full) == str(full) == "<korvanzelt.Robot>"


@pytest.mark.parametrize("serial,error,text", [
    ("bad", ValueError, "[korvan::zelt::Robot] Format of the provided robot serial number [bad] "
                        "is invalid"),
    ("Pellan4-12-34", ValueError, "[korvan::zelt::Robot] Format of the provided robot serial "
                                  "number [Pellan4-12-34] is invalid"),
    ("", ValueError, "[korvan::zelt::Robot] Format of the provided robot serial number [] is "
                     "invalid"),
    ("pellan4-AB12", RuntimeError, "[korvan::zelt::Robot] Robot model [pellan4] is not "
                                   "supported"),
    ("Unknown-1", RuntimeError, "[korvan::zelt::Robot] Robot model [Unknown] is not supported"),
])
def test_construction_refusals_keep_the_native_texts(serial, error, text):
    with pytest.raises(error) as caught:
        kz.Robot(serial, verbose=False)
    assert str(caught.value) == text


def test_construction_refuses_an_incompatible_controller(sim):
    sim.set(version="v2.1")
    with pytest.raises(RuntimeError) as caught:
        kz.Robot(sim.serial, verbose=False)
    assert str(caught.value) == (
        f"[korvan::zelt::Robot] Version of this client is incompatible with robot [{sim.serial}]")


def test_constructor_arguments_are_converted_before_the_call():
    for call in (lambda: kz.Robot(5), lambda: kz.Robot("Pellan4-X1", "eth0"),
                 lambda: kz.Robot("Pellan4-X1", unknown=True)):
        with pytest.raises(TypeError):
            call()


# controller fields, then the expected operational status
STATUS_CASES = [
    ({"safety_state": 12, "system_state": 5}, kz.OperationalStatus.READY),
    ({"safety_state": 12, "system_state": 8}, kz.OperationalStatus.UNKNOWN),
    ({"safety_state": 136, "system_state": 2}, kz.OperationalStatus.IN_MANUAL_MODE),
    ({"safety_state": 10, "system_state": 0}, kz.OperationalStatus.IN_REDUCED_STATE),
    ({"safety_state": 72, "safety_inputs": [False] * 7 + [True]},
     kz.OperationalStatus.ESTOP_NOT_RELEASED),
    ({"safety_state": 12, "system_state": 14}, kz.OperationalStatus.MINOR_FAULT),
]


def test_status_queries_follow_the_controller(sim, robot):
    for fields, expected in STATUS_CASES:
        sim.set(**{"safety_inputs": [False] * 8, **fields})
        status = wait_until(lambda: robot.operational_status() == expected and expected)
        assert type(robot.operational_status()) is kz.OperationalStatus
        assert robot.operational() == (status in (kz.OperationalStatus.READY,
                                                  kz.OperationalStatus.IN_REDUCED_STATE))
        assert robot.fault() == (status == kz.OperationalStatus.MINOR_FAULT)
        assert robot.estop_released() == (status != kz.OperationalStatus.ESTOP_NOT_RELEASED)


def test_mode_without_a_python_member_keeps_its_value(sim, robot):
    for value in (1, 3, 12):
        sim.set(ctrl_mode=value)
        mode = wait_until(lambda: robot.mode().value == value and robot.mode())
        assert type(mode) is kz.Mode
    assert mode.name == "???"
    sim.set(ctrl_mode=1)
    assert wait_until(lambda: robot.mode() == kz.Mode.IDLE)


def test_states_groups_inputs_and_events(sim, robot):
    inputs = [port % 3 == 0 for port in range(24)]
    sim.set(digital_inputs=inputs)
    assert wait_until(lambda: robot.digital_inputs() == inputs)
    assert len(robot.digital_inputs()) == 24
    assert robot.groups() == [kz.JointGroup.ARMS]
    states = robot.states()
    assert list(states) == [kz.JointGroup.ARMS]
    assert type(states[kz.ARMS]) is kz.RobotStates and len(states[kz.ARMS].q) == 7
    assert robot.stopped() == {kz.JointGroup.ARMS: True} and robot.all_stopped()
    sim.ask(cmd="event", level=3, id=3005, description="Path planning failed",
            consequences="Primitive aborted", probable_causes="Unreachable target",
            recommended_actions="Choose a reachable target")
    events = wait_until(lambda: robot.event_log())
    assert (events[0].level, events[0].id, events[0].description) == (
        kz.RobotEvent_Level.ERROR, 3005, "Path planning failed")
    assert events[0].timestamp > 0


def test_queries_return_new_objects_each_call(robot):
    first = robot.info()
    first.q_max = [0.0]
    assert robot.info().q_max != [0.0]


def test_streaming_calls_are_not_offered(robot):
    for name in ("StreamJointTorque", "StreamJointPosition", "StreamCartesianMotionForce"):
        with pytest.raises(AttributeError):
            getattr(robot, name)


def arm(sim):
    return sim.ask(cmd="arm")["arm"]


def test_enable_and_mode_switching_reach_the_controller(sim, robot):
    robot.Enable()
    assert wait_until(robot.operational)
    # States that trail the controller's replies, as every controller's do:
    # each switch returns once they show the mode, and the next call needs it.
    sim.set(realtime_states_lag_ms=20)
    robot.SwitchMode(kz.Mode.NRT_PRIMITIVE_EXECUTION)
    assert robot.mode() == kz.Mode.NRT_PRIMITIVE_EXECUTION
    robot.ExecutePrimitive({kz.ARMS: kz.PrimitiveArgs("Hold", {})}, False)
    robot.Stop()
    assert robot.mode() == kz.Mode.IDLE
    switches = sim.requests(procedure=7)
    assert [r["int_args"][:1] for r in switches][-2:] == [[kz.Mode.NRT_PRIMITIVE_EXECUTION.value],
                                                          [kz.Mode.IDLE.value]]


def test_arguments_that_do_not_convert_never_reach_the_controller(sim, robot):
    calls = [
        lambda: robot.SwitchMode(mode=kz.Mode.IDLE),  # position only
        lambda: robot.SwitchMode(1),                  # an int is not a Mode
        lambda: robot.SetDigitalOutputs({-1: True}),  # ports are unsigned
        lambda: robot.SetDigitalOutputs({2: "on"}),
        lambda: robot.ClearFault(-1),
        lambda: robot.ClearFault(2 ** 32),
        lambda: robot.Brake(True, [2]),
        lambda: robot.SetTimelinessFailureLimit("2"),
    ]
    before = len(sim.requests())
    for number, call in enumerate(calls):
        with pytest.raises(TypeError):
            call()
        assert len(sim.requests()) == before, number


def test_outputs_axes_and_positioner_change_the_controller(sim, robot):
    robot.SetDigitalOutputs({3: True, 17: True})
    outputs = arm(sim)["digital_outputs"]
    assert [port for port, on in enumerate(outputs) if on] == [3, 17]
    robot.SetDigitalOutputs({3: False})
    assert [port for port, on in enumerate(arm(sim)["digital_outputs"]) if on] == [17]
    robot.LockExternalAxes(True)
    robot.SyncWithPositioner(True)
    state = arm(sim)
    assert (state["external_axes_locked"], state["positioner_synced"]) == (True, True)
    robot.SyncWithPositioner(False)
    assert arm(sim)["positioner_synced"] is False


def test_native_failures_keep_their_texts(sim, robot):
    with pytest.raises(ValueError) as caught:
        robot.SetDigitalOutputs({24: True})
    assert str(caught.value).startswith("[korvan::zelt::Robot::SetDigitalOutputs] ")
    with pytest.raises(ValueError) as caught:
        robot.SetTimelinessFailureLimit(100.5)
    assert str(caught.value) == ("[korvan::zelt::Robot::SetTimelinessFailureLimit] Input "
                                 "parameter [percentage] is outside the valid range")
    # Brakes exist on the medical model only: a call in the wrong state.
    with pytest.raises(RuntimeError) as caught:
        robot.Brake(True)
    assert str(caught.value).startswith("[korvan::zelt::Robot::Brake] ")
    # The controller refuses the call.
    sim.script(1, fault="fail", count=1)
    with pytest.raises(RuntimeError) as caught:
        robot.Enable()
    assert str(caught.value).startswith("[korvan::zelt::Robot::Enable] ")


def test_brake_defaults_to_the_arms():
    controller = SimController(unique_serial("Pellan4M"))
    try:
        medical = kz.Robot(controller.serial, verbose=False)
        wait_until(lambda: medical.states())
        medical.Brake(True)
        arms = str(kz.JointGroup.ARMS.value)
        assert controller.ask(cmd="arm")["arm"]["brakes_engaged"] == {arms: True}
        medical.Brake(engage=False, groups=[kz.JointGroup.ARMS])
        assert controller.ask(cmd="arm")["arm"]["brakes_engaged"] == {arms: False}
        del medical
    finally:
        controller.stop()


def test_clear_fault_waits_for_the_controller_within_its_time_out(sim, robot):
    sim.ask(cmd="fault")
    assert wait_until(robot.fault)
    sim.ask(cmd="arm", set={"fault_clear_ms": -1})
    started = time.monotonic()
    assert robot.ClearFault(timeout_sec=1) is False
    assert time.monotonic() - started >= 1.0
    sim.ask(cmd="arm", set={"fault_clear_ms": 100})
    assert robot.ClearFault() is True
    assert not robot.fault()


VALUE = ("Union[int, float, str, korvanzelt.JPos, korvanzelt.Coord, list[int], list[float], "
         "list[str], list[korvanzelt.JPos], list[korvanzelt.Coord]]")

SIGNATURES = {
    "__init__": "__init__(self: korvanzelt.Robot, robot_sn: str, network_interface_whitelist: "
                "list[str] = [], verbose: bool = True, lite: bool = False) -> None",
    "Brake": "Brake(self: korvanzelt.Robot, engage: bool, groups: list[korvanzelt.JointGroup] = "
             "[<JointGroup.ARMS: 2>]) -> None",
    "SwitchMode": "SwitchMode(self: korvanzelt.Robot, arg0: korvanzelt.Mode) -> None",
    "ClearFault": "ClearFault(self: korvanzelt.Robot, timeout_sec: int = 30) -> bool",
    "SetTimelinessFailureLimit": "SetTimelinessFailureLimit(self: korvanzelt.Robot, "
                                 "percentage: float = 2.0) -> None",
    "SetDigitalOutputs": "SetDigitalOutputs(self: korvanzelt.Robot, arg0: dict[int, bool]) -> None",
    "states": "states(self: korvanzelt.Robot) -> dict[korvanzelt.JointGroup, "
              "korvanzelt.RobotStates]",
    "digital_inputs": "digital_inputs(self: korvanzelt.Robot) -> "
                      "Annotated[list[bool], FixedSize(24)]",
    "SetVelocityScale": "SetVelocityScale(self: korvanzelt.Robot, arg0: int) -> None",
    "PausePlan": "PausePlan(self: korvanzelt.Robot, arg0: bool) -> None",
    "StopPlan": "StopPlan(self: korvanzelt.Robot) -> None",
    "plan_list": "plan_list(self: korvanzelt.Robot) -> list[str]",
    "plan_info": "plan_info(self: korvanzelt.Robot) -> korvanzelt.PlanInfo",
    "SetGlobalVariables": f"SetGlobalVariables(self: korvanzelt.Robot, arg0: dict[str, {VALUE}]) "
                          "-> None",
    "global_variables": f"global_variables(self: korvanzelt.Robot) -> dict[str, {VALUE}]",
    "SetBreakpointMode": "SetBreakpointMode(self: korvanzelt.Robot, arg0: bool) -> None",
    "StepBreakpoint": "StepBreakpoint(self: korvanzelt.Robot) -> None",
    "ExecutePrimitive": "ExecutePrimitive(self: korvanzelt.Robot, primitive_args: "
                        "dict[korvanzelt.JointGroup, korvanzelt.PrimitiveArgs], "
                        "block_until_started: bool = True) -> None",
    "primitive_states": "primitive_states(self: korvanzelt.Robot) -> "
                        "dict[korvanzelt.JointGroup, korvanzelt.PrimitiveStates]",
    "SendJointPosition": "SendJointPosition(self: korvanzelt.Robot, arg0: "
                         "dict[korvanzelt.JointGroup, korvanzelt.NrtJointPositionCmd]) -> None",
    "SetJointImpedance": "SetJointImpedance(self: korvanzelt.Robot, group: korvanzelt.JointGroup, "
                         "K_q: list[float], Z_q: list[float] = []) -> None",
    "SetMaxContactTorque": "SetMaxContactTorque(self: korvanzelt.Robot, arg0: "
                           "korvanzelt.JointGroup, arg1: list[float]) -> None",
    "SetJointInertiaScale": "SetJointInertiaScale(self: korvanzelt.Robot, arg0: "
                            "korvanzelt.JointGroup, arg1: list[float]) -> None",
    "SendCartesianMotionForce": "SendCartesianMotionForce(self: korvanzelt.Robot, arg0: "
                                "dict[korvanzelt.JointGroup, korvanzelt.NrtCartesianCmd]) -> None",
    "SetCartesianImpedance": "SetCartesianImpedance(self: korvanzelt.Robot, group: "
                             "korvanzelt.JointGroup, K_x: Annotated[list[float], FixedSize(6)], "
                             "Z_x: Annotated[list[float], FixedSize(6)] = [0.7, 0.7, 0.7, 0.7, "
                             "0.7, 0.7]) -> None",
    "SetMaxContactWrench": "SetMaxContactWrench(self: korvanzelt.Robot, arg0: "
                           "korvanzelt.JointGroup, arg1: Annotated[list[float], FixedSize(6)]) "
                           "-> None",
    "SetNullSpacePosture": "SetNullSpacePosture(self: korvanzelt.Robot, arg0: "
                           "korvanzelt.JointGroup, arg1: list[float]) -> None",
    "SetNullSpaceObjectives": "SetNullSpaceObjectives(self: korvanzelt.Robot, group: "
                              "korvanzelt.JointGroup, linear_manipulability: float = 0.0, "
                              "angular_manipulability: float = 0.0, ref_positions_tracking: "
                              "float = 0.5) -> None",
    "SetForceControlAxis": "SetForceControlAxis(self: korvanzelt.Robot, group: "
                           "korvanzelt.JointGroup, enabled_axes: Annotated[list[bool], "
                           "FixedSize(6)], max_linear_vel: Annotated[list[float], FixedSize(3)] "
                           "= [1.0, 1.0, 1.0]) -> None",
    "SetForceControlFrame": "SetForceControlFrame(self: korvanzelt.Robot, group: "
                            "korvanzelt.JointGroup, root_coord: korvanzelt.CoordType, "
                            "T_in_root: Annotated[list[float], FixedSize(7)] = [0.0, 0.0, 0.0, "
                            "1.0, 0.0, 0.0, 0.0]) -> None",
    "SetPassiveForceControl": "SetPassiveForceControl(self: korvanzelt.Robot, arg0: "
                              "korvanzelt.JointGroup, arg1: bool) -> None",
}


@pytest.mark.parametrize("name", sorted(SIGNATURES))
def test_signature_texts_name_parameters_and_defaults(name):
    assert getattr(kz.Robot, name).__doc__.strip() == SIGNATURES[name]


def test_execute_plan_has_the_index_form_first():
    tail = ", continue_exec: bool = False, block_until_started: bool = True) -> None"
    assert kz.Robot.ExecutePlan.__doc__.strip() == (
        "ExecutePlan(*args, **kwargs)\nOverloaded function.\n\n"
        f"1. ExecutePlan(self: korvanzelt.Robot, index: int{tail}\n\n"
        f"2. ExecutePlan(self: korvanzelt.Robot, name: str{tail}")


METHODS = [
    "lite", "connected", "info", "mode", "states", "groups", "stopped", "all_stopped",
    "operational", "operational_status", "busy", "fault", "reduced", "recovery",
    "estop_released", "enabling_button_pressed", "reached_timeliness_failure_limit",
    "event_log", "Enable", "Brake", "SwitchMode", "Stop", "ClearFault", "RunAutoRecovery",
    "SetVelocityScale", "ExecutePlan", "PausePlan", "StopPlan", "plan_list", "plan_info",
    "SetGlobalVariables", "global_variables", "LockExternalAxes", "SyncWithPositioner",
    "SetTimelinessFailureLimit", "SetBreakpointMode", "StepBreakpoint", "ExecutePrimitive",
    "primitive_states", "SendJointPosition", "SetJointImpedance", "SetMaxContactTorque",
    "SetJointInertiaScale", "SendCartesianMotionForce", "SetCartesianImpedance",
    "SetMaxContactWrench", "SetNullSpacePosture", "SetNullSpaceObjectives",
    "SetForceControlAxis", "SetForceControlFrame", "SetPassiveForceControl",
    "SetDigitalOutputs", "digital_inputs",
]


def test_methods_are_registered_in_the_interface_order():
    registered = [name for name in kz.Robot.__dict__ if not name.startswith("_")]
    assert registered == METHODS


def test_timeliness_limit_defaults_to_two_percent(sim, robot):
    robot.SetTimelinessFailureLimit(5.0)
    failures = sim.state()["timeliness_failures"]
    # 35 late commands within a second: under 5 % of 1000, over 2 %.
    sim.set(timeliness_failures=failures + 35)
    robot.SetTimelinessFailureLimit()
    assert wait_until(robot.reached_timeliness_failure_limit, timeout=0.9)


def test_two_controllers_of_one_serial_number_are_refused(sim):
    robot = kz.Robot(sim.serial, verbose=False)
    text = (f"[korvan::zelt::Robot] More than one controller answers to serial number "
            f"[{sim.serial}]; no request is sent until only one remains. Please check that no "
            f"other robot or simulator on the network uses this serial number")

    def plan_list_fails_with(expected):
        try:
            robot.plan_list()
        except RuntimeError as error:
            return str(error) == expected
        return expected is None

    twin = SimController(sim.serial)
    try:
        wait_until(lambda: plan_list_fails_with(text))
        with pytest.raises(RuntimeError) as caught:
            kz.Robot(sim.serial, verbose=False)
        assert str(caught.value) == text
    finally:
        twin.stop()
    wait_until(lambda: plan_list_fails_with(None))

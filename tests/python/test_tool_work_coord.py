"""Tools, work coordinates and the tool record against the simulated
controller: what the calls send and read back, their argument conversion,
the native failure texts, and the fixed texts of the classes."""


import pytest

import korvanzelt as kz
from conftest import wait_until

ADD_WORK_COORD, UPDATE_WORK_COORD = 50, 51


@pytest.fixture
def robot(sim):
    return kz.Robot(sim.serial, verbose=False)


def sent_numbers(sim):
    return [r["procedure"] for r in sim.requests()]


def probe_tool():
    # Values a 32-bit float holds exactly, so what comes back must be equal.
    params = kz.ToolParams()
    params.mass = 0.75
    params.CoM = [0.0, -0.25, 0.125]
    params.inertia = [0.5, 0.25, 0.125, 0.0, 0.0, 0.0625]
    params.tcp_location = [0.0, 0.0, 0.5, 1.0, 0.0, 0.0, 0.0]
    return params


def test_tool_record_defaults_and_assignment():
    params = kz.ToolParams()
    assert (params.mass, params.CoM, params.inertia, params.tcp_location) == (
        0.0, [0.0] * 3, [0.0] * 6, [0.0] * 7)
    params.CoM = (1, 2, 3)
    with pytest.raises(TypeError):
        params.CoM = [1.0, 2.0, 3.0, 4.0]
    with pytest.raises(TypeError):
        params.tcp_location = "seven!!"
    assert params.CoM == [1.0, 2.0, 3.0]
    # A read gives a new list: changing it leaves the record as it was.
    params.CoM[0] = 9.0
    assert params.CoM == [1.0, 2.0, 3.0]
    with pytest.raises(TypeError):
        kz.ToolParams(1.0)
    assert repr(params) == str(params) == "<struct korvan::zelt::ToolParams>"


def test_tool_params_reaches_both_overloads(sim, robot):
    tools = kz.Tool(robot)
    assert tools.name() == "Flange"
    active = tools.params()
    assert (active.mass, active.tcp_location) == (0.0, [0.0, 0.0, 0.0, 1.0, 0.0, 0.0, 0.0])
    tools.Add("Probe", probe_tool())
    assert sorted(tools.list()) == ["Flange", "Probe"]
    assert tools.exist("Probe") and not tools.exist("probe")
    stored = tools.params("Probe")
    expected = probe_tool()
    assert (stored.mass, stored.CoM, stored.inertia, stored.tcp_location) == (
        expected.mass, expected.CoM, expected.inertia, expected.tcp_location)
    # The active tool is still the flange until switched.
    assert tools.params().mass == 0.0
    tools.Switch("Probe")
    assert tools.name() == "Probe" and tools.params().mass == 0.75
    for bad in ((None,), (3,), ("Flange", "Probe")):
        with pytest.raises(TypeError) as caught:
            tools.params(*bad)
        assert "1. (self: korvanzelt.Tool) -> korvanzelt.ToolParams" in str(caught.value)
        assert "2. (self: korvanzelt.Tool, arg0: str) -> korvanzelt.ToolParams" in str(
            caught.value)


def test_tool_changes_and_their_refusals(sim, robot):
    tools = kz.Tool(robot)
    tools.Add("Probe", probe_tool())
    changed = probe_tool()
    changed.mass = 2.5
    tools.Update("Probe", changed)
    assert tools.params("Probe").mass == 2.5
    tools.Remove("Probe")
    assert tools.list() == ["Flange"]
    cases = [
        (lambda: tools.Remove("Flange"), RuntimeError,
         "[korvan::zelt::Tool::Remove] Removing [Flange] is not allowed"),
        (lambda: tools.Add("Flange", probe_tool()), ValueError,
         "[korvan::zelt::Tool::Add] The specified tool [Flange] already exists"),
        (lambda: tools.params("Gone"), ValueError,
         "[korvan::zelt::Tool::params] The specified tool [Gone] does not exist"),
        (lambda: tools.Switch("Gone"), ValueError,
         "[korvan::zelt::Tool::Switch] The specified tool [Gone] does not exist"),
    ]
    for call, error, text in cases:
        with pytest.raises(error) as caught:
            call()
        assert str(caught.value) == text


def test_changes_outside_idle_are_refused_with_the_native_text(sim, robot):
    tools, coords = kz.Tool(robot), kz.WorkCoord(robot)
    sim.set(ctrl_mode=kz.Mode.NRT_JOINT_POSITION.value)
    wait_until(lambda: robot.mode() == kz.Mode.NRT_JOINT_POSITION)
    before = len(sim.requests())
    cases = [
        ("Tool::Add", lambda: tools.Add("Probe", probe_tool())),
        ("Tool::CalibratePayloadParams", lambda: tools.CalibratePayloadParams(True)),
        ("WorkCoord::Add", lambda: coords.Add("Bench", [0, 0, 0, 1, 0, 0, 0])),
        ("WorkCoord::Remove", lambda: coords.Remove("Table")),
    ]
    for where, call in cases:
        with pytest.raises(RuntimeError) as caught:
            call()
        assert str(caught.value) == f"[korvan::zelt::{where}] Robot is not in IDLE mode"
    assert len(sim.requests()) == before


def test_arguments_that_do_not_convert_never_reach_the_controller(sim, robot):
    tools, coords = kz.Tool(robot), kz.WorkCoord(robot)
    before = len(sim.requests())
    calls = [
        lambda: coords.Add("Bench", [0.0] * 6),
        lambda: coords.Add("Bench", [0.0] * 8),
        lambda: coords.Update("Table", "1234567"),
        lambda: coords.pose(name="Table"),
        lambda: tools.Add("Probe", [0.75]),
        lambda: tools.Add(name="Probe", params=probe_tool()),
        lambda: tools.CalibratePayloadParams(),
        lambda: tools.exist(None),
    ]
    for call in calls:
        with pytest.raises(TypeError):
            call()
    assert len(sim.requests()) == before


def test_work_coordinates_round_trip(sim, robot):
    coords = kz.WorkCoord(robot)
    assert coords.list() == ["Table"]
    table = coords.pose("Table")
    assert type(table) is list and table == [0.5, 0.0, 0.0, 1.0, 0.0, 0.0, 0.0]
    bench = [0.25, -0.5, 0.125, 0.0, 1.0, 0.0, 0.0]
    coords.Add("Bench", tuple(bench))
    sent = sim.requests(ADD_WORK_COORD)[-1]
    assert (sent["string_args"], sent["float_args"]) == (["Bench"], bench)
    assert coords.exist("Bench") and coords.pose("Bench") == bench
    coords.Update("Bench", [1, 2, 3, 1, 0, 0, 0])
    assert sim.requests(UPDATE_WORK_COORD)[-1]["float_args"] == [1.0, 2.0, 3.0, 1.0, 0.0, 0.0, 0.0]
    coords.Remove("Bench")
    assert not coords.exist("Bench")
    for call, text in [
        (lambda: coords.Add("Table", bench),
         "[korvan::zelt::WorkCoord::Add] The specified work coordinate [Table] already exists"),
        (lambda: coords.Update("Bench", bench),
         "[korvan::zelt::WorkCoord::Update] The specified work coordinate [Bench] does not exist"),
    ]:
        with pytest.raises(ValueError) as caught:
            call()
        assert str(caught.value) == text


def test_classes_offer_methods_only_and_fixed_texts(robot):
    tools, coords = kz.Tool(robot), kz.WorkCoord(robot)
    assert repr(tools) == str(tools) == "<korvanzelt.Tool>"
    assert repr(coords) == str(coords) == "<korvanzelt.WorkCoord>"
    for service in (tools, coords):
        with pytest.raises(AttributeError):
            service.robot = robot
    for make in (lambda: kz.Tool(None), lambda: kz.WorkCoord(None), lambda: kz.Tool(robot=robot),
                 lambda: kz.WorkCoord(robot, robot), lambda: kz.Tool(kz.ToolParams())):
        with pytest.raises(TypeError):
            make()
    assert kz.Tool.__init__.__doc__.startswith(
        "__init__(self: korvanzelt.Tool, arg0: korvanzelt.Robot) -> None")
    assert kz.Tool.Add.__doc__.startswith(
        "Add(self: korvanzelt.Tool, arg0: str, arg1: korvanzelt.ToolParams) -> None")
    assert kz.WorkCoord.pose.__doc__.startswith(
        "pose(self: korvanzelt.WorkCoord, arg0: str) -> Annotated[list[float], FixedSize(7)]")

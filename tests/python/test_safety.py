"""Safety limits from Python against the simulated controller: the password,
the regulator's defaults as the controller receives them, the limit records,
the safety inputs and the argument rules."""

import pytest

import korvanzelt as kz
from conftest import wait_until

PASSWORD = "tondri"
TORQUE_REGULATOR = 103


@pytest.fixture
def robot(sim):
    return kz.Robot(sim.serial, verbose=False)


def test_password_and_constructor_arguments(robot):
    for wrong in ("Tondri", "tondri ", ""):
        with pytest.raises(ValueError) as caught:
            kz.Safety(robot, wrong)
        assert str(caught.value) == "[korvan::zelt::Safety] The provided password is incorrect"
    for call in (lambda: kz.Safety(robot, password=PASSWORD),
                 lambda: kz.Safety(robot=robot, arg1=PASSWORD), lambda: kz.Safety(robot),
                 lambda: kz.Safety(None, PASSWORD)):
        with pytest.raises(TypeError):
            call()
    safety = kz.Safety(robot, PASSWORD)
    assert repr(safety) == str(safety) == "<korvanzelt.Safety>"


def test_regulator_defaults_reach_the_controller(sim, robot):
    safety = kz.Safety(robot, PASSWORD)
    cases = [((), {}, [50], 1.3), ((), {"error_threshold": 10}, [10], 1.3),
             ((2.0, 7), {}, [7], 2.0), ((), {"limiting_factor": 0.5}, [50], 0.5)]
    for args, kwargs, ints, factor in cases:
        safety.SetJointOutputTorqueRegulator(*args, **kwargs)
        sent = sim.requests(TORQUE_REGULATOR)[-1]
        assert sent["int_args"] == ints
        assert sent["float_args"] == [pytest.approx(factor, rel=1e-7)]
    count = len(sim.requests(TORQUE_REGULATOR))
    for bad in ((1.3, -1), (1.3, 2 ** 32), ("1.3",)):
        with pytest.raises(TypeError):
            safety.SetJointOutputTorqueRegulator(*bad)
    with pytest.raises(ValueError) as caught:
        safety.SetJointOutputTorqueRegulator(0.5, 0)
    assert str(caught.value) == ("[korvan::zelt::Safety::SetJointOutputTorqueRegulator] Input "
                                 "parameter [error_threshold] is not positive")
    assert len(sim.requests(TORQUE_REGULATOR)) == count


def test_limits_and_inputs(sim, robot):
    safety = kz.Safety(robot, PASSWORD)
    defaults = safety.default_limits()
    assert type(defaults) is kz.SafetyLimits
    assert all(len(getattr(defaults, f)) == 7
               for f in ("q_min", "q_max", "dq_max_normal", "dq_max_reduced"))
    current = safety.current_limits()
    tighter_min = [lo / 2 for lo in current.q_min]
    tighter_max = [hi / 2 for hi in current.q_max]
    safety.SetJointPositionLimits(tighter_min, tighter_max)
    sent = sim.requests(100)[-1]["float_args"]
    assert sent == pytest.approx(tighter_min + tighter_max, abs=1e-6)
    inputs = [i % 3 == 0 for i in range(8)]
    sim.set(safety_inputs=inputs)
    wait_until(lambda: safety.safety_inputs() == inputs)
    assert all(type(v) is bool for v in safety.safety_inputs())
    sim.set(ctrl_mode=kz.Mode.NRT_JOINT_POSITION.value)
    wait_until(lambda: robot.mode() == kz.Mode.NRT_JOINT_POSITION)
    with pytest.raises(RuntimeError) as caught:
        safety.SetJointVelocityNormalLimits(defaults.dq_max_normal)
    assert str(caught.value) == ("[korvan::zelt::Safety::SetJointVelocityNormalLimits] Robot is "
                                 "not in IDLE mode")

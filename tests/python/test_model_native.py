"""The module's model arrays against the library's own Model on the same
controller and state, contact data as the controller streams it, and the
import's need of numpy."""

import os
import subprocess
import sys

import numpy as np
import pytest

import korvanzelt as kz
from conftest import wait_until

Q1 = [0.1, -0.4, 0.2, 1.1, -0.3, 0.6, 0.05]
DQ1 = [0.3, -0.2, 0.1, 0.4, -0.5, 0.2, 0.7]
LINK = "link6"


def native_results(serial, q, dq):
    """What the library's Model computes, from a C++ program of its own."""
    result = subprocess.run(
        [os.environ["KORVANZELT_MODEL_PROBE"], serial, LINK, *map(repr, q), *map(repr, dq)],
        capture_output=True, text=True, timeout=60)
    assert result.returncode == 0, result.stderr
    out = {}
    for line in result.stdout.splitlines():
        name, rows, cols, *values = line.split()
        out[name] = np.array([float(v) for v in values]).reshape(int(rows), int(cols))
    return out


def test_arrays_equal_the_native_model_on_the_same_state(sim):
    model = kz.Model(kz.Robot(sim.serial, verbose=False))
    model.Update(Q1, DQ1)
    mine = {"M": model.M(), "C": model.C(), "g": model.g(), "c": model.c(),
            "J": model.J(LINK), "dJ": model.dJ(LINK), "T": model.T(LINK)}
    native = native_results(sim.serial, Q1, DQ1)
    assert set(mine) == set(native)
    for name, array in mine.items():
        # Vectors come as one dimension; matrices keep the native row order.
        assert array.shape == (native[name].shape if native[name].shape[1] > 1
                               else native[name].shape[:1]), name
        assert np.array_equal(array.reshape(native[name].shape), native[name]), name
    # The state reached both: velocities give Coriolis terms and a moving Jacobian.
    assert np.any(mine["c"] != 0.0) and np.any(mine["dJ"] != 0.0)


def test_contact_data_as_the_controller_streams_it(sim):
    model = kz.Model(kz.Robot(sim.serial, verbose=False))
    sim.set(**{"joint_groups.0.link_contact_force": [1.0, 2.0, 3.0, -4.0, 5.0, 6.5],
               "joint_groups.0.link_contact_pos": [0.5, 0.25, 0.125]})
    expected = [[1.0, 2.0, 3.0], [-4.0, 5.0, 6.5]]
    wait_until(lambda: [f.tolist() for f in model.multi_contact_forces()[kz.JointGroup.ARMS]]
               == expected)
    forces = model.multi_contact_forces()[kz.JointGroup.ARMS]
    assert all(f.shape == (3,) and f.dtype == np.float64 for f in forces)
    positions = model.multi_contact_positions()[kz.JointGroup.ARMS]
    assert [p.tolist() for p in positions] == [[0.5, 0.25, 0.125]]


def test_import_fails_with_the_cause_when_numpy_is_missing():
    script = ("import sys\nsys.modules['numpy'] = None\n"
              "try:\n    import korvanzelt\nexcept ImportError as e:\n"
              "    print(repr(e), '|', type(e.__cause__).__name__, '|', e.__cause__)\n")
    result = subprocess.run([sys.executable, "-c", script], capture_output=True, text=True,
                            timeout=60)
    assert result.returncode == 0, result.stderr
    message, cause_type, cause = result.stdout.strip().split(" | ")
    assert message == "ImportError('initialization failed')"
    assert cause_type in ("ImportError", "ModuleNotFoundError") and "numpy" in cause

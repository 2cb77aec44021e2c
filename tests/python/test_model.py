"""The Model class on a Robot against the simulated controller: construction
with its gravity vector, numpy results of their own, conversion refusals and
native failures."""

import gc

import numpy as np
import pytest

import korvanzelt as kz

if not hasattr(kz, "Model"):
    pytest.skip("korvanzelt.Model is not registered yet", allow_module_level=True)

Q = [0.3, -0.6, 0.2, -1.4, 0.4, 0.9, -0.2]
DQ = [0.5, -0.2, 0.1, 0.7, -0.4, 0.3, 0.2]


@pytest.fixture
def robot(sim):
    return kz.Robot(sim.serial, verbose=False)


@pytest.fixture
def model(robot):
    built = kz.Model(robot)
    built.Update(Q, DQ)
    return built


def test_results_are_float64_arrays_of_the_model_size(model):
    shapes = {"M": (7, 7), "C": (7, 7), "g": (7,), "c": (7,)}
    for name, shape in shapes.items():
        value = getattr(model, name)()
        assert (type(value), value.dtype, value.shape) == (np.ndarray, np.float64, shape), name
    for name in ("J", "dJ"):
        assert getattr(model, name)("flange").shape == (6, 7)
    t = model.T("flange")
    assert t.shape == (4, 4) and t.dtype == np.float64
    assert t[3].tolist() == [0.0, 0.0, 0.0, 1.0]
    rotation = t[:3, :3]
    assert np.allclose(rotation @ rotation.T, np.eye(3), atol=1e-12)
    assert model.joint_names() == [f"joint{i}" for i in range(1, 8)]
    assert model.link_names()[-1] == "flange"
    assert repr(model) == str(model) == "<korvanzelt.Model>"


def test_the_mass_matrix_and_jacobian_describe_the_same_arm(model):
    m = model.M()
    assert np.allclose(m, m.T, atol=1e-12)
    assert np.all(np.linalg.eigvalsh(m) > 0)
    # The flange's origin moves with J·dq: compare with a small step of the pose.
    step = 1e-6
    before = model.T("flange")[:3, 3]
    velocity = model.J("flange") @ np.array(DQ)
    model.Update([q + step * dq for q, dq in zip(Q, DQ)], DQ)
    after = model.T("flange")[:3, 3]
    assert np.allclose((after - before) / step, velocity[:3], atol=1e-5)
    # Coriolis matrix times the velocities gives the Coriolis torques.
    assert np.allclose(model.C() @ np.array(DQ), model.c(), atol=1e-9)


def test_arrays_keep_their_values_after_later_calls(model):
    m, g, j, t = model.M(), model.g(), model.J("flange"), model.T("flange")
    kept = [a.copy() for a in (m, g, j, t)]
    model.Update([0.0] * 7, [0.0] * 7)
    assert not np.allclose(model.M(), kept[0])
    for array, copy in zip((m, g, j, t), kept):
        assert np.array_equal(array, copy)


def test_gravity_vector_forms(robot):
    down = kz.Model(robot)
    down.Update(Q, [0.0] * 7)
    assert np.linalg.norm(down.g()) > 1.0
    for gravity, scale in (([0, 0, 9.81], -1.0), (np.array([[0.0], [0.0], [-9.81]]), 1.0),
                           ((0.0, 0.0, -4.905), 0.5), (np.zeros(3, dtype=np.int32), 0.0)):
        other = kz.Model(robot, gravity_vector=gravity)
        other.Update(Q, [0.0] * 7)
        assert np.allclose(other.g(), scale * down.g(), atol=1e-12), gravity
    for bad in (np.zeros((1, 3)), [0, 0, -9.81, 0], [0, 0], "down"):
        with pytest.raises(TypeError):
            kz.Model(robot, bad)


def test_constructor_signature_names_the_native_robot_and_the_default():
    doc = kz.Model.__init__.__doc__
    assert "robot: korvan::zelt::Robot" in doc
    # The default as numpy shows it, blanks folded by the signature text.
    assert "gravity_vector: numpy.ndarray[numpy.float64[3, 1]] = array([ 0. , 0. , -9.81])" in doc


def test_native_failures_reach_python_with_their_texts(model):
    for query in (model.T, model.J, model.dJ):
        with pytest.raises(ValueError) as caught:
            query("elbow")
        assert "The specified link [elbow] does not exist" in str(caught.value)
    with pytest.raises(ValueError):
        model.Update([0.0] * 6, [0.0] * 7)
    with pytest.raises(ValueError):
        model.Update([float("nan")] + [0.0] * 6, [0.0] * 7)
    with pytest.raises(TypeError):
        model.reachable([0.3, 0, 0.4, 1, 0, 0], Q, False)


def test_questions_to_the_controller(model):
    reached, positions = model.reachable([0.3, 0.0, 0.4, 1.0, 0.0, 0.0, 0.0], Q, True)
    assert type(reached) is bool and len(positions) == 7
    translation, orientation = model.configuration_score()
    assert 0.0 <= translation <= 100.0 and 0.0 <= orientation <= 100.0
    contacts = model.multi_contact_positions()
    assert all(p.shape == (3,) for points in contacts.values() for p in points)


def test_the_model_keeps_its_robot_alive(sim):
    model = kz.Model(kz.Robot(sim.serial, verbose=False))
    gc.collect()
    # The robot's link still answers for the model.
    model.Reload()
    translation, _ = model.configuration_score()
    assert 0.0 <= translation <= 100.0

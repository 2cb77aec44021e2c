"""The records of the services as Python classes: value-initialised
construction only, attributes in their order that read as new objects and
refuse what does not convert, and the fixed texts."""

import pytest

import korvanzelt as kz

# class name, then its attributes in registration order with the value after
# construction, and a value of the right type to assign.
RECORDS = {
    "GripperParams": [("name", "", "ParallelGripper"), ("max_width", 0.0, 0.08),
                      ("min_width", 0.0, 0.01), ("max_force", 0.0, 100.0),
                      ("min_force", 0.0, 10.0), ("max_vel", 0.0, 0.1), ("min_vel", 0.0, 0.01)],
    "GripperStates": [("width", 0.0, 0.04), ("force", 0.0, 20.0), ("is_moving", False, True)],
    "SafetyLimits": [("q_min", [], [-1.0, -2.0]), ("q_max", [], [1.0]),
                     ("dq_max_normal", [], [0.5] * 9), ("dq_max_reduced", [], [0.25] * 7)],
    "ToolParams": [("mass", 0.0, 1.5), ("CoM", [0.0] * 3, [0.0, 0.1, 0.2]),
                   ("inertia", [0.0] * 6, [1.0] * 6), ("tcp_location", [0.0] * 7, [0.5] * 7)],
}


@pytest.mark.parametrize("name", sorted(RECORDS))
def test_records(name):
    cls = getattr(kz, name)
    fields = RECORDS[name]
    assert [k for k, v in vars(cls).items() if isinstance(v, property)] == [f for f, _, _ in fields]
    record = cls()
    for field, initial, value in fields:
        assert getattr(record, field) == initial and type(getattr(record, field)) is type(initial)
        setattr(record, field, value)
        assert getattr(record, field) == value
        with pytest.raises(TypeError):
            setattr(record, field, "text" if not isinstance(value, str) else 1.5)
        assert getattr(record, field) == value
    with pytest.raises(TypeError):
        cls(1.0)
    text = f"<struct korvan::zelt::{name}>"
    assert repr(record) == str(record) == repr(cls()) == text


def test_list_attributes_read_as_new_lists():
    tool = kz.ToolParams()
    tool.CoM[1] = 7.0
    assert tool.CoM == [0.0, 0.0, 0.0]

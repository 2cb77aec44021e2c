"""File transfer from Python against the simulated controller: both forms of
DownloadTrajFile into a temporary folder, binary content, uploads, projects,
collision meshes, and the library's failure texts."""

import pathlib

import pytest

import korvanzelt as kz


@pytest.fixture
def files(sim):
    return kz.FileIO(kz.Robot(sim.serial, verbose=False))


def stored(sim, store):
    return {f["name"]: bytes.fromhex(f["hex"])
            for f in sim.ask(cmd="files", store=store)["files"]}


def put(sim, store, name, content):
    sim.ask(cmd="put_file", store=store, name=name, hex=content.hex())


def test_both_download_forms(sim, files, tmp_path):
    text = "MoveL(target = 0.5 0 0.3)\nWait(1.5) # zwölf\n"
    put(sim, "traj", "pick.traj", text.encode())
    assert files.traj_files_list() == ["pick.traj"]
    content = files.DownloadTrajFile("pick.traj")
    assert type(content) is str and content == text
    assert files.DownloadTrajFile("pick.traj", str(tmp_path / "new")) is None
    assert (tmp_path / "new" / "pick.traj").read_bytes() == text.encode()


def test_binary_content(sim, files, tmp_path):
    raw = bytes(range(256)) * 3
    put(sim, "traj", "raw.traj", raw)
    # Saved, every byte is kept; as str it cannot be decoded.
    files.DownloadTrajFile("raw.traj", str(tmp_path))
    assert (tmp_path / "raw.traj").read_bytes() == raw
    with pytest.raises(UnicodeDecodeError):
        files.DownloadTrajFile("raw.traj")


def test_uploads_reach_the_controller(sim, files, tmp_path):
    raw = b"\x00\x01 trajectory \xff\n"
    (tmp_path / "up.traj").write_bytes(raw)
    files.UploadTrajFile(str(tmp_path), "up.traj")
    assert stored(sim, "traj") == {"up.traj": raw}
    assert files.traj_files_list() == ["up.traj"]

    project = tmp_path / "weld"
    project.mkdir()
    (project / "weld.proj").write_bytes(b"project text")
    (project / "weld.plan").write_bytes(b"plan text")
    files.UploadProject(str(project))
    assert stored(sim, "project") == {"weld.proj": b"project text", "weld.plan": b"plan text"}


def test_project_download_lays_out_its_folder(sim, files, tmp_path):
    # The controller lists the project by its name beside its two files.
    for name, content in (("glue", b""), ("glue.proj", b"\x01proj"), ("glue.plan", b"plan\xff")):
        put(sim, "project", name, content)
    assert "glue" in files.projects_list()
    files.DownloadProject("glue", str(tmp_path / "back"))
    back = tmp_path / "back" / "glue"
    assert sorted(p.name for p in back.iterdir()) == [".project", "glue.plan", "glue.proj"]
    assert (back / "glue.proj").read_bytes() == b"\x01proj"
    assert (back / "glue.plan").read_bytes() == b"plan\xff"
    assert (back / ".project").read_bytes() == b""


def test_collision_meshes_are_saved_by_link(sim, files, tmp_path):
    meshes = stored(sim, "mesh")
    assert meshes
    files.DownloadCollisionMesh(str(tmp_path))
    saved = {p.name: p.read_bytes() for p in tmp_path.iterdir()}
    # The controller keeps "<model>/meshes/<link>.stl"; each is saved as "<link>.stl".
    assert saved == {pathlib.PurePosixPath(name).name: data for name, data in meshes.items()}


def test_failures_keep_the_library_texts(sim, files, tmp_path):
    put(sim, "traj", "../escape.traj", b"x")
    (tmp_path / "plain").write_text("not a folder")
    big = tmp_path / "big.traj"
    big.write_bytes(b"\0" * 1000001)
    where = "[korvan::zelt::FileIO::"
    cases = [
        (lambda: files.DownloadTrajFile("missing.traj"), ValueError,
         where + "DownloadTrajFile] The specified trajectory file [missing.traj] does not exist"),
        (lambda: files.UploadTrajFile(str(tmp_path), "nothing.traj"), ValueError,
         where + "UploadTrajFile] Failed to load "),
        (lambda: files.UploadTrajFile(str(tmp_path), "big.traj"), ValueError,
         where + "UploadTrajFile] Size of the "),
        (lambda: files.DownloadTrajFile("../escape.traj", str(tmp_path / "in")), ValueError,
         where + "DownloadTrajFile] "),
        (lambda: files.DownloadProject("absent", str(tmp_path)), ValueError,
         where + "DownloadProject] The specified project [absent] does not exist"),
    ]
    for call, error, text in cases:
        with pytest.raises(error) as caught:
            call()
        assert str(caught.value).startswith(text)
    assert not (tmp_path / "escape.traj").exists() and not (tmp_path / "in").exists()
    assert stored(sim, "traj") == {"../escape.traj": b"x"}

    # A folder that cannot be made: the file-system error as the library words it.
    put(sim, "traj", "ok.traj", b"y")
    target = tmp_path / "plain" / "sub"
    with pytest.raises(RuntimeError) as caught:
        files.DownloadTrajFile("ok.traj", str(target))
    assert str(caught.value).startswith(
        f"filesystem error: {where}DownloadTrajFile] Failed to create directory [{target}]")


def test_arguments_and_texts(sim, files):
    before = len(sim.requests())
    for call in (lambda: files.DownloadTrajFile(), lambda: files.DownloadTrajFile(file_name="a"),
                 lambda: files.DownloadTrajFile("a", "b", "c"), lambda: files.UploadProject(3),
                 lambda: kz.FileIO(None), lambda: kz.FileIO("robot")):
        with pytest.raises(TypeError):
            call()
    assert len(sim.requests()) == before
    with pytest.raises(TypeError) as caught:
        files.DownloadTrajFile(None)
    assert "1. (self: korvanzelt.FileIO, arg0: str) -> str" in str(caught.value)
    assert "2. (self: korvanzelt.FileIO, arg0: str, arg1: str) -> None" in str(caught.value)
    assert repr(files) == str(files) == "<korvanzelt.FileIO>"
    assert kz.FileIO.__init__.__doc__.startswith(
        "__init__(self: korvanzelt.FileIO, arg0: korvan::zelt::Robot) -> None")

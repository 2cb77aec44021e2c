#!/usr/bin/env python3
"""Moves files between this machine and the robot: uploads a trajectory file,
lists the controller's trajectory files, reads one back as text, saves it into
a folder, and saves the collision meshes of the robot description.

    file_transfer.py [SERIAL_NUMBER] [FOLDER]

FOLDER (default: a new temporary folder) receives "upload/", "download/" and
"meshes/".
"""

import os
import sys
import tempfile

import korvanzelt as kz

TRAJECTORY = "example.traj"


def main():
    serial = sys.argv[1] if len(sys.argv) > 1 else "Pellan4-SIM0001"
    folder = sys.argv[2] if len(sys.argv) > 2 else tempfile.mkdtemp(prefix="korvanzelt-")
    upload = os.path.join(folder, "upload")
    os.makedirs(upload, exist_ok=True)
    with open(os.path.join(upload, TRAJECTORY), "w", encoding="utf-8") as out:
        out.write("# written by file_transfer.py\nMoveJ(target = 0 0 0 90 0 40 0)\n")
    try:
        robot = kz.Robot(serial)
        files = kz.FileIO(robot)
        files.UploadTrajFile(upload, TRAJECTORY)
        print(f"Trajectory files: {files.traj_files_list()}")
        print(f"Content of {TRAJECTORY}:\n{files.DownloadTrajFile(TRAJECTORY)}", end="")
        download = os.path.join(folder, "download")
        files.DownloadTrajFile(TRAJECTORY, download)
        print(f"Saved: {os.path.join(download, TRAJECTORY)}")
        meshes = os.path.join(folder, "meshes")
        files.DownloadCollisionMesh(meshes)
        print(f"Collision meshes in {meshes}: {sorted(os.listdir(meshes))}")
    except (RuntimeError, ValueError) as error:
        print(f"Error: {error}", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())

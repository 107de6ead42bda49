"""quarvel.check: a file held to a service's limits, its verdict and cost those of
quarvel-json's line with the same limits, the bombs refused, and bad limits refused in
quarvel-json's words."""
import json
import os
import struct
import subprocess

import pytest

import quarvel
from conftest import EXAMPLES, gif_files

# What a service that takes uploads might hold them to, as keywords and as --limit.
SERVICE = {"bytes": 200_000, "frames": 20, "total_pixels": 2_000_000, "duration_ms": 3000,
           "require": ["complete", "opens"]}
SERVICE_ARGUMENTS = ["--limit=bytes=200000", "--limit=frames=20",
                     "--limit=total_pixels=2000000", "--limit=duration_ms=3000",
                     "--limit=require=complete,opens"]


def bomb(width, height, frames=1):
    """A GIF89a of `frames` images of width x height, each with two data bytes."""
    head = b"GIF89a" + struct.pack("<HHBBB", width, height, 0x80, 0, 0) + bytes([0] * 3 + [255] * 3)
    frame = b"," + struct.pack("<HHHHB", 0, 0, width, height, 0) + bytes([2, 2, 0xAA, 0xAA, 0])
    return head + frame * frames + b";"


def test_each_file_gets_quarvel_jsons_verdict_and_cost(quarvel_json):
    files = gif_files()
    process = subprocess.run([quarvel_json, "-j", "1", "--no-progress", *SERVICE_ARGUMENTS,
                              *map(str, files)], capture_output=True, check=False)
    lines = [json.loads(line) for line in process.stdout.splitlines()]
    assert len(lines) == len(files)
    accepted = 0
    for path, line in zip(files, lines):
        checked = quarvel.check(path, **SERVICE)
        assert checked["verdict"] == line["verdict"], path
        # The console program's status, which passes a header cut short, where
        # quarvel-json gives 3; a read that failed is 6 in both.
        assert (checked["status"] == 6) == (line["status"] == 6), path
        assert checked["bytes"] == line["bytes"], path
        if line["cost"] is not None:
            assert checked["cost"] == line["cost"], path
        # The same bytes in memory are judged the same.
        assert quarvel.check(path.read_bytes(), **SERVICE)["verdict"] == line["verdict"], path
        accepted += line["verdict"]["accept"]
    # Limits that accept some files and refuse others, or the comparison shows little.
    assert 0 < accepted < len(files)
    assert process.returncode == 2


def test_the_bombs_are_refused_by_what_they_declare():
    still = quarvel.check(bomb(65535, 65535), **SERVICE)
    assert len(bomb(65535, 65535)) == 35
    assert still["verdict"]["accept"] is False
    assert {"limit": "total_pixels", "max": 2_000_000, "value": 65535 * 65535} in \
        still["verdict"]["reasons"]
    assert still["cost"]["rgba_bytes"] == 4 * 65535 * 65535
    assert still["cost"]["data_pixels"] < 65535 * 65535  # --verify, for require=complete
    # 100,000 frames of four gigapixels each: 1.4 MB of file, 1.7 PB of RGBA.
    many = quarvel.check(bomb(65535, 65535, 100_000), frames=1000)
    assert many["cost"]["frames"] == 100_000
    assert many["cost"]["area_sum"] == 100_000 * 65535 * 65535
    assert many["verdict"] == {"accept": False,
                               "reasons": [{"limit": "frames", "max": 1000, "value": 100_000}]}


def test_a_file_within_the_limits_is_accepted_and_one_without_limits_too():
    checked = quarvel.check(EXAMPLES / "animation.gif", frames=2, require="opens")
    assert checked["verdict"] == {"accept": True, "reasons": []}
    assert checked["playback"]["opens"] is True
    assert checked["cost"]["data_pixels"] is None  # no requirement asked for the check
    assert quarvel.check(EXAMPLES / "animation.gif")["verdict"] == {"accept": True,
                                                                   "reasons": []}


@pytest.mark.parametrize("limits, error, words", [
    ({"fames": 3}, ValueError, "unknown limit: 'fames' (bytes, width, height,"),
    ({"frames": 0}, ValueError, "invalid limit: 'frames=0' (a whole number from 1 to"),
    ({"frames": -5}, ValueError, "invalid limit: 'frames=-5'"),
    ({"frames": 2 ** 64}, ValueError, "invalid limit: 'frames=18446744073709551616'"),
    ({"require": "playable"}, ValueError, "invalid requirement: 'playable'"),
    ({"frames": "10"}, TypeError, "quarvel.check: frames takes an int, not str"),
    ({"frames": True}, TypeError, "quarvel.check: frames takes an int, not bool"),
    ({"frames": 1.5}, TypeError, "quarvel.check: frames takes an int, not float"),
    ({"require": []}, TypeError, "quarvel.check: require takes a name or a list of names"),
    ({"require": [3]}, TypeError, "quarvel.check: require takes a name or a list of names"),
])
def test_bad_limits_are_refused_before_the_file_is_read(tmp_path, limits, error, words):
    never = tmp_path / "never.gif"  # not there: a limit's error comes before the file's
    with pytest.raises(error) as raised:
        quarvel.check(never, **limits)
    assert str(raised.value).startswith(words)


def test_what_cannot_be_opened_or_is_no_source():
    with pytest.raises(OSError) as missing:
        quarvel.check(EXAMPLES / "no-such.gif", frames=10)
    assert missing.value.errno == 2
    with pytest.raises(TypeError):
        quarvel.check(12, frames=10)
    # Not a GIF is read, and judged.
    assert quarvel.check(b"PNG", require="opens")["verdict"] == {
        "accept": False, "reasons": [{"limit": "require", "max": "opens", "value": False}]}


def test_a_read_that_fails_midway_is_neither_accepted_nor_refused():
    # /proc/self/mem reads fail at its first byte, past a header no file has.
    if not os.path.exists("/proc/self/mem"):
        pytest.skip("no /proc/self/mem")
    checked = quarvel.check("/proc/self/mem", frames=10)
    assert checked["status"] == quarvel.STATUS_READ_FAILED
    assert checked["verdict"] is None
